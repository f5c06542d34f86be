#pragma once
// Putting right, once at start-up, what a restart interrupted: runs and goals
// that were in progress go back to the queue (and start again by themselves);
// workflow runs that were in progress fail with their unfinished node runs and
// wait for the user, and so do the runs of those nodes. Records holding only
// the legacy status word get the four status axes that match it. Running
// either a second time changes nothing.

#include <set>
#include <string>
#include <vector>

#include "automation/internal/runs.hpp"
#include "automation/internal/workflow_runs.hpp"

namespace quarrow::automation {

inline constexpr const char* kRequeuedSummary = "Re-queued after app restart.";
inline constexpr const char* kHostRestartedTitle = "Host restarted";
inline constexpr const char* kRunRestartedDetail =
    "The app restarted while this run was active. Pending goals were re-queued.";
inline constexpr const char* kWorkflowRestartedText =
    "The app restarted while this workflow was active. Re-run it from the workflow page.";
inline constexpr const char* kNodeRestartedSummary =
    "The host restarted before this node finished. Re-run the workflow to continue.";

// What the workflow recovery failed. Their runs fail too: re-queued, a node's
// run would start its goal again under a workflow that reads failed.
struct RestartFailedWorkflows {
  std::set<std::string> workflow_run_ids;
  std::set<std::string> automation_run_ids;  // of the node runs it failed
  bool holds(const AutomationRun& run) const;
};

// The workflow runs are recovered first, so that `failed` is known here.
void recover_interrupted_runs(std::vector<AutomationRun>& runs, const RestartFailedWorkflows& failed = {});
RestartFailedWorkflows recover_interrupted_workflow_runs(std::vector<AutomationWorkflowRun>& runs);

}  // namespace quarrow::automation
