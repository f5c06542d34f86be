#pragma once
// How a goal end and a run end are reported: the desktop notifications, and
// at the run end the completion webhook and the run report mail, each on a
// short-lived thread of its own that the program owns, with copies only.

#include <string>

#include "automation/internal/evidence.hpp"
#include "automation/internal/runs.hpp"
#include "automation/run_context.hpp"

namespace quarrow::automation {

// "Goal accepted", "Goal blocked" or "Goal failed" by the round action.
void notify_goal_end(const RunEngineContext& context, const AutomationRun& run, const AutomationGoal& goal,
                     const std::string& title, const std::string& tone, const std::string& body);

// The run-end notification, then the webhook and the mail when the settings,
// the run and its job allow them.
void report_run_end(const RunEngineContext& context, const AutomationRun& run);

// The job's `emailNotificationEnabled`; none when no job has the id or the
// job list's lock is poisoned.
std::optional<bool> job_email_notifications_enabled(const RunEngineContext& context,
                                                    const std::string& job_id);

}  // namespace quarrow::automation
