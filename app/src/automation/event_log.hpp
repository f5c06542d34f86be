#pragma once
// Adding to the event log of a run or a workflow run: the new entry goes
// first, and a log longer than kEventLogLimit loses its oldest entries. The
// record's `updatedAt` is the caller's.

#include <optional>
#include <string>

#include "automation/internal/runs.hpp"
#include "automation/internal/workflow_runs.hpp"

namespace quarrow::automation {

// "auto-event" entries; `goal_id` names the goal the entry is about.
void push_automation_event(AutomationRun& run, std::optional<std::string> goal_id, std::string level,
                           std::string title, std::string detail);
// "wf-event" entries; the node id goes into the entry's `goalId`.
void push_workflow_event(AutomationWorkflowRun& run, std::optional<std::string> node_id, std::string level,
                         std::string title, std::string detail);

}  // namespace quarrow::automation
