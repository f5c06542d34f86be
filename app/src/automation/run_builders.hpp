#pragma once
// New execution records: the run of a job, the run of an ad-hoc request (a
// draft without a start time), and the run of a workflow with one node run per
// node, each with its first event. The builders neither save nor start what
// they make, and none of them fails.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "automation/internal/run_requests.hpp"
#include "automation/internal/runs.hpp"
#include "automation/internal/workflow_runs.hpp"
#include "automation/internal/workflows.hpp"
#include "automation/jobs.hpp"
#include "platform/time_text.hpp"

namespace quarrow::automation {

// A requested start time counts as in the future only when it lies more than
// 1000 ms (in whole milliseconds) after `now`; a text that is no time does not.
bool starts_in_future(std::string_view start_time, SystemTime now);

// The goal for the draft at `index` of a request, queued, with its limits
// bounded (or the default rule config) and a tab of its own.
AutomationGoal build_goal_from_draft(AutomationGoalDraft draft, std::size_t index, const std::string& run_id,
                                     const std::string& now);

// The run that a job trigger starts: one goal made from the job; the request's
// values laid over the job's defaults. Scheduled at once when no future start
// time is asked for. The caller numbers the job's runs.
AutomationRun create_run_record(const AutomationJob& job, CreateAutomationRunFromJobRequest request,
                                std::uint64_t run_number);
// One goal per draft; a run with a start time (past ones too) is scheduled,
// one without is a draft that waits to be started by hand.
AutomationRun create_draft_or_scheduled_run(CreateAutomationRunRequest request);

std::vector<AutomationWorkflowNodeRun> build_workflow_node_runs(
    const std::vector<AutomationWorkflowNode>& nodes, const std::string& now);
AutomationWorkflowRun create_workflow_run_record(const AutomationWorkflow& workflow,
                                                 CreateAutomationWorkflowRunRequest request);

}  // namespace quarrow::automation
