#pragma once
// Putting right, once at start-up, what a restart interrupted: runs and goals
// that were in progress go back to the queue (and start again by themselves);
// workflow runs that were in progress fail with their unfinished node runs and
// wait for the user. Records holding only the legacy status word get the four
// status axes that match it. Running either a second time changes nothing.

#include <vector>

#include "automation/runs.hpp"
#include "automation/workflow_runs.hpp"

namespace quarrow::automation {

inline constexpr const char* kRequeuedSummary = "Re-queued after app restart.";
inline constexpr const char* kHostRestartedTitle = "Host restarted";
inline constexpr const char* kRunRestartedDetail =
    "The app restarted while this run was active. Pending goals were re-queued.";
inline constexpr const char* kWorkflowRestartedText =
    "The app restarted while this workflow was active. Re-run it from the workflow page.";
inline constexpr const char* kNodeRestartedSummary =
    "The host restarted before this node finished. Re-run the workflow to continue.";

void recover_interrupted_runs(std::vector<AutomationRun>& runs);
void recover_interrupted_workflow_runs(std::vector<AutomationWorkflowRun>& runs);

}  // namespace quarrow::automation
