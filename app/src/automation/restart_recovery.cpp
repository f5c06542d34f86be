/*
 * Repairs stored records after an interruption. recover_interrupted_workflow_runs fails what was
 * running and returns the ids concerned; recover_interrupted_runs takes these and decides for each
 * active run between queueing it again and failing it. Both edit the records in place and stamp
 * the changes of one pass with one time. For a run the order is re-queue, migrate the legacy
 * status, sync, then fail with the workflow, since later steps read words that earlier ones may
 * have written.
 */
#include "automation/restart_recovery.hpp"

#include <utility>

#include "automation/event_log.hpp"
#include "automation/internal/vocabularies.hpp"
#include "automation/status_axes.hpp"
#include "automation/time_stamps.hpp"

namespace quarrow::automation {

namespace {

template <StatusAxesRecord R>
bool in_progress(const R& record) {
  // Either the status word or the lifecycle axis is enough, so a legacy record whose axes still
  // read "queued" counts as in progress when its word is "running".
  if (record.status == "running") return true;
  const std::string lifecycle = normalize_lifecycle_status(record.lifecycle_status);
  return lifecycle == "running" || lifecycle == "validating";
}

template <StatusAxesRecord R>
void requeue_axes(R& record, const char* status) {
  record.status = status;
  record.lifecycle_status = "queued";
  record.outcome_status = "unknown";
  record.attention_status = "none";
  record.resolution_code = "scheduled";
  record.status_summary = kRequeuedSummary;
}

// A record written before the status axes existed reads with the axes at
// their defaults; its status word tells what they should have been (an empty
// word leaves that axis as it is).
struct LegacyAxes {
  const char* status;
  const char* lifecycle;
  const char* outcome;
  const char* attention;
  const char* resolution;
};
// A "paused" record, for example, becomes stopped and waiting_human while its outcome stays
// "unknown", since that column is empty.
constexpr LegacyAxes kLegacyAxes[] = {
    {"completed", "finished", "success", "", "objective_checks_passed"},
    {"failed", "finished", "failed", "", "runtime_error"},
    {"paused", "stopped", "", "waiting_human", "manual_pause_requested"},
    {"cancelled", "stopped", "", "", "cancelled"},
};

template <StatusAxesRecord R>
void migrate_legacy_status(R& record) {
  // Axes that differ from these defaults are taken as real and left alone. A record that really is
  // queued has the defaults too, but the word "queued" is in no row, so it passes through
  // unchanged.
  if (record.lifecycle_status != "queued" || record.outcome_status != "unknown" ||
      record.attention_status != "none")
    return;
  for (const LegacyAxes& row : kLegacyAxes) {
    if (record.status != row.status) continue;
    for (auto [value, field] :
         {std::pair{row.lifecycle, &record.lifecycle_status}, std::pair{row.outcome, &record.outcome_status},
          std::pair{row.attention, &record.attention_status},
          std::pair{row.resolution, &record.resolution_code}})
      if (*value) *field = value;
    return;
  }
}

// Expects a normalized word, because an unknown one would count as unfinished.
bool unfinished(const std::string& normalized_lifecycle) {
  return normalized_lifecycle != "finished" && normalized_lifecycle != "stopped";
}

template <StatusAxesRecord R>
void fail_axes(R& record) {
  record.lifecycle_status = "finished";
  record.outcome_status = "failed";
  record.attention_status = "none";
  record.resolution_code = "runtime_error";
  record.status_summary = kWorkflowRestartedText;
}

// A run of a workflow run the restart failed, whether it was in progress or
// still waiting to start: it ends now, with what was left of its goals.
void fail_with_its_workflow(AutomationRun& run, const std::string& now) {
  // A run that had finished or stopped keeps its result, which also keeps a second pass from
  // adding a second event.
  if (!unfinished(run.lifecycle_status)) return;
  for (AutomationGoal& goal : run.goals) {
    if (!unfinished(goal.lifecycle_status)) continue;
    fail_axes(goal);
    goal.requires_attention_reason.reset();
    goal.updated_at = now;
    sync_goal_status(goal);
  }
  fail_axes(run);
  run.completed_at = now;
  run.updated_at = now;
  sync_run_status(run);
  push_automation_event(run, std::nullopt, "warning", kHostRestartedTitle, kWorkflowRestartedText);
}

}  // namespace

bool RestartFailedWorkflows::holds(const AutomationRun& run) const {
  // Either link is enough: a run without a workflow_run_id is still found through the node run
  // that named it.
  return (run.workflow_run_id && workflow_run_ids.contains(*run.workflow_run_id)) ||
         automation_run_ids.contains(run.id);
}

void recover_interrupted_runs(std::vector<AutomationRun>& runs, const RestartFailedWorkflows& failed) {
  const std::string now = now_time_stamp();
  for (AutomationRun& run : runs) {
    const bool with_workflow = failed.holds(run);
    // A run whose workflow failed is not queued here, or it would get a re-queue event besides the
    // failure event below.
    if (in_progress(run) && !with_workflow) {
      requeue_axes(run, "scheduled");
      run.scheduled_start_at = now;
      run.updated_at = now;
      push_automation_event(run, std::nullopt, "warning", kHostRestartedTitle, kRunRestartedDetail);
    }
    for (AutomationGoal& goal : run.goals) {
      goal.execution_mode = normalize_execution_mode(goal.execution_mode);
      // Goals are judged by their own state, so an active goal is re-queued even if its run was
      // not marked active.
      if (in_progress(goal) && !with_workflow) {
        requeue_axes(goal, "queued");
        goal.requires_attention_reason.reset();
        goal.updated_at = now;
      }
      migrate_legacy_status(goal);
      sync_goal_status(goal);
    }
    migrate_legacy_status(run);
    sync_run_status(run);
    // After the migration: a legacy word says whether the run had finished.
    if (with_workflow) fail_with_its_workflow(run, now);
  }
}

RestartFailedWorkflows recover_interrupted_workflow_runs(std::vector<AutomationWorkflowRun>& runs) {
  const std::string now = now_time_stamp();
  RestartFailedWorkflows failed;
  for (AutomationWorkflowRun& run : runs) {
    if (run.status == "running") {
      failed.workflow_run_ids.insert(run.id);
      run.status = "failed";
      run.status_summary = kWorkflowRestartedText;
      run.completed_at = now;
      run.updated_at = now;
      push_workflow_event(run, run.current_node_id, "warning", kHostRestartedTitle, kWorkflowRestartedText);
      // Brings the event's time in line with the other stamps; this relies on push_workflow_event
      // placing the new event at the front.
      run.events.front().created_at = now;
    }
    // Workflow runs that had failed earlier go on too, so node runs left running or queued in them
    // are closed. For these only the nodes' automation run ids are collected, not the workflow run
    // id.
    if (run.status != "failed") continue;
    for (AutomationWorkflowNodeRun& node : run.node_runs) {
      if (node.status != "running" && node.status != "queued") continue;
      node.status = "failed";
      node.branch_result = "fail";
      node.status_summary = kNodeRestartedSummary;
      node.completed_at = now;
      node.updated_at = now;
      if (node.automation_run_id) failed.automation_run_ids.insert(*node.automation_run_id);
    }
  }
  return failed;
}

}  // namespace quarrow::automation
