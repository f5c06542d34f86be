/*
 * Serves the page's requests on workflow runs from the run lists held in the store, and writes a
 * list out again when a command has changed it. The commands that change a listed run lock the
 * list, find the run by id, edit it in place and save before they let go. Slow or wider work comes
 * after that block: starting a worker, cancelling child runs or ending their turns. Starting and
 * resuming pass on to a worker thread, while cancelling and deleting reach down to the automation
 * runs the workflow run started.
 */
#include "automation/workflow_run_commands.hpp"
#include "automation/internal/round_turns.hpp"
#include "automation/run_commands.hpp"

#include <algorithm>
#include <set>

#include "automation/event_log.hpp"
#include "automation/internal/list_commands.hpp"
#include "automation/internal/store_parts.hpp"
#include "automation/internal/workflow_engine.hpp"
#include "automation/store_files.hpp"
#include "automation/time_stamps.hpp"
#include "automation/workflow_run_workers.hpp"
#include "core/app_store.hpp"
#include "platform/poison_mutex.hpp"
#include "storage/task_kernel.hpp"
#include "storage/terminal_state_store.hpp"

namespace quarrow::automation {

namespace {

constexpr const char* kNotFound = "Workflow run not found.";

// Every other status, "paused" and "scheduled" included, counts as not ended, so such a run can
// still be cancelled.
bool finished(const std::string& status) {
  return status == "completed" || status == "failed" || status == "cancelled";
}

}  // namespace

Expected<std::vector<AutomationWorkflowRun>> list_automation_workflow_runs(
    core::AppStore& store, const std::optional<std::string>& workflow_id) {
  std::vector<AutomationWorkflowRun> runs;
  {
    auto list = store.part<AutomationWorkflowRunList>()->lock();
    if (!list) return Error{kPoisonedLock};
    for (const auto& run : (*list)->runs)
      if (!workflow_id || run.workflow_id == *workflow_id) runs.push_back(run);
  }
  // Sorts the copies, so the lock is already free. The swapped comparison puts the newest first:
  // runs created at 10:00 and 11:00 come out as 11:00, 10:00. Runs with equal stamps keep their
  // order in the list.
  std::stable_sort(runs.begin(), runs.end(),
                   [](const AutomationWorkflowRun& a, const AutomationWorkflowRun& b) {
                     return b.created_at < a.created_at;
                   });
  return runs;
}

Expected<AutomationWorkflowRunDetail> get_automation_workflow_run_detail(core::AppStore& store,
                                                                         const std::string& workflow_run_id) {
  // Filled under three locks taken one after another, never two at once. The parts can therefore
  // come from slightly different moments.
  AutomationWorkflowRunDetail detail;
  {
    auto list = store.part<AutomationWorkflowRunList>()->lock();
    if (!list) return Error{kPoisonedLock};
    AutomationWorkflowRun* run = item_by_id((*list)->runs, workflow_run_id);
    if (!run) return Error{kNotFound};
    // Copied while the lock is held, because the pointer leads into the shared list and means
    // nothing once others may change it.
    detail.run = *run;
  }
  {
    auto workflows = store.part<AutomationWorkflowList>()->lock();
    if (!workflows) return Error{kPoisonedLock};
    // A workflow that is no longer listed leaves this part empty and is not an error.
    for (const auto& workflow : (*workflows)->workflows)
      if (workflow.id == detail.run.workflow_id) {
        detail.workflow = workflow;
        break;
      }
  }
  {
    auto runs = store.part<AutomationRunList>()->lock();
    if (!runs) return Error{kPoisonedLock};
    // Children are matched by the workflow run id they carry, not through the node runs, so one
    // that no node run names yet is shown too.
    for (const auto& run : (*runs)->runs)
      if (run.workflow_run_id == detail.run.id) detail.child_runs.push_back(build_automation_run_view(run));
  }
  // The chat and the task memory hang on the tab the run's nodes share, not on the run's id. A
  // storage error in either one fails the whole answer.
  auto session = storage::load_terminal_session(store.storage, detail.run.shared_terminal_tab_id);
  if (!session) return Error{session.error()};
  detail.conversation_session = std::move(*session);
  auto context = storage::load_task_context_for_tab(store.storage, detail.run.shared_terminal_tab_id);
  if (!context) return Error{context.error()};
  detail.task_context = std::move(*context);
  return detail;
}

Expected<AutomationWorkflowRun> create_automation_workflow_run(EventSinkPtr app, core::AppStore& store,
                                                               CreateAutomationWorkflowRunRequest request) {
  // As "manual", the request has its start time checked, and it is not skipped when another run of
  // the same workflow is active, as a "cron" one would be.
  return trigger_scheduled_workflow(workflow_engine_context(store, std::move(app)), std::move(request),
                                    "manual");
}

Expected<AutomationWorkflowRun> resume_automation_workflow_run(EventSinkPtr app, core::AppStore& store,
                                                               const std::string& workflow_run_id) {
  AutomationWorkflowRun answer;
  {
    auto list = store.part<AutomationWorkflowRunList>()->lock();
    if (!list) return Error{kPoisonedLock};
    AutomationWorkflowRun* run = item_by_id((*list)->runs, workflow_run_id);
    if (!run) return Error{kNotFound};
    // This also refuses a second resume: the first has already turned the status to "scheduled".
    if (run->status != "paused") return Error{"Only paused workflow runs can be resumed."};
    // Taken before the first change, so a failed save can put back the status, the node runs and
    // the event log together.
    const AutomationWorkflowRun before = *run;
    const std::string now = now_time_stamp();
    // A paused run that names no current node goes on from its entry node.
    const std::string resume_node = run->current_node_id.value_or(run->entry_node_id);
    run->status = "scheduled";
    run->status_summary = "Re-queued after pause.";
    // Makes the run due at once, whatever start it was first given.
    run->scheduled_start_at = now;
    run->completed_at.reset();
    run->updated_at = now;
    // Only the first node run of the resume node is looked at, and it is reset only if it was
    // paused. Its branch result, child run and session belong to the attempt before the pause, so
    // they are cleared. Node runs of other nodes keep their results.
    for (auto& node_run : run->node_runs) {
      if (node_run.node_id != resume_node) continue;
      if (node_run.status == "paused") {
        node_run.status = "queued";
        node_run.status_summary = "Re-queued after pause.";
        node_run.branch_result.reset();
        node_run.automation_run_id.reset();
        node_run.transport_session.reset();
        node_run.used_cli.reset();
        node_run.completed_at.reset();
        node_run.updated_at = now;
      }
      break;
    }
    push_workflow_event(*run, resume_node, "info", "Workflow resumed",
                        "The paused workflow was re-queued from its current node.");
    answer = *run;
    if (auto saved = save_automation_workflow_runs((*list)->runs); !saved) {
      // Not stored, so not left to start later either.
      *run = before;
      return Error{saved.error()};
    }
  }
  // Runs after the block has released the list, since the worker looks the run up there itself. By
  // now the run is stored as "scheduled", the status the start-up scan looks for.
  if (auto started = spawn_workflow_run_thread(workflow_engine_context(store, std::move(app)), answer.id);
      !started)
    return Error{started.error()};
  return answer;
}

namespace {

// The automation runs a workflow run started that have not ended: the node
// that runs has its child in the run list before the node run names it.
std::vector<std::string> unfinished_children(core::AppStore& store, const std::string& workflow_run_id) {
  // Ids and not pointers, because the lock ends with this call and the list may change before the
  // caller acts on them.
  std::vector<std::string> ids;
  auto runs = store.part<AutomationRunList>()->lock();
  if (!runs) return ids;
  for (const auto& run : (*runs)->runs)
    if (run.workflow_run_id == workflow_run_id && !finished(run.status)) ids.push_back(run.id);
  return ids;
}

}  // namespace

Expected<AutomationWorkflowRun> cancel_automation_workflow_run(core::AppStore& store,
                                                               const std::string& workflow_run_id) {
  AutomationWorkflowRun answer;
  {
    auto list = store.part<AutomationWorkflowRunList>()->lock();
    if (!list) return Error{kPoisonedLock};
    AutomationWorkflowRun* run = item_by_id((*list)->runs, workflow_run_id);
    if (!run) return Error{kNotFound};
    // A run that has ended stays as it ended.
    if (finished(run->status)) return *run;
    // One stamp serves the run and its nodes, so their end times agree.
    const std::string now = now_time_stamp();
    run->status = "cancelled";
    run->status_summary = "Cancelled manually.";
    run->completed_at = now;
    run->updated_at = now;
    // The node that runs ends with it, its child run and that run's agents too.
    for (auto& node_run : run->node_runs)
      if (node_run.status == "running") {
        node_run.status = "cancelled";
        node_run.status_summary = "Cancelled manually.";
        node_run.completed_at = now;
        node_run.updated_at = now;
      }
    push_workflow_event(*run, run->current_node_id, "warning", "Workflow cancelled",
                        "The workflow run was cancelled. No further nodes will be started.");
    answer = *run;
    if (auto saved = save_automation_workflow_runs((*list)->runs); !saved) return Error{saved.error()};
  }
  // Children are cancelled only once the workflow run is stored as cancelled and its list is
  // unlocked. The first child that refuses ends the loop, and its error is returned in place of
  // the run.
  for (const auto& child : unfinished_children(store, workflow_run_id))
    if (auto cancelled = cancel_automation_run(store, child); !cancelled) return Error{cancelled.error()};
  return answer;
}

Status delete_automation_workflow_run(core::AppStore& store, const std::string& workflow_run_id) {
  AutomationWorkflowRun removed;
  {
    auto list = store.part<AutomationWorkflowRunList>()->lock();
    if (!list) return Error{kPoisonedLock};
    auto& runs = (*list)->runs;
    auto it = std::find_if(runs.begin(), runs.end(),
                           [&](const AutomationWorkflowRun& run) { return run.id == workflow_run_id; });
    if (it == runs.end()) return Error{kNotFound};
    // Only "running" is refused; a paused, scheduled or ended run can be deleted directly.
    if (it->status == "running") return Error{"Running workflow runs must be cancelled before deletion."};
    // Moved out before the erase, as its node runs are still needed below to find the children.
    removed = std::move(*it);
    runs.erase(it);
    if (auto saved = save_automation_workflow_runs(runs); !saved) return saved;
  }
  // A cancelled workflow's child may still be ending its round: its trees end first.
  for (const auto& node_run : removed.node_runs)
    if (node_run.automation_run_id)
      end_run_turns(*store.part<RunTurns>(), *node_run.automation_run_id, kRunTreesEndLimit);
  // The loop above reaches children through the node runs; this one adds those known only from the
  // automation run list.
  for (const auto& child : unfinished_children(store, workflow_run_id))
    end_run_turns(*store.part<RunTurns>(), child, kRunTreesEndLimit);
  if (auto active = store.part<ActiveWorkflowRunIds>()->lock()) (*active)->ids.erase(workflow_run_id);
  // Node runs that started no child are left out, and a child named twice counts once: "a", "a",
  // "b" gives two ids.
  std::set<std::string> children;
  for (const auto& node_run : removed.node_runs)
    if (node_run.automation_run_id) children.insert(*node_run.automation_run_id);
  // Without children the automation run list is neither locked nor written.
  if (children.empty()) return {};
  auto runs = store.part<AutomationRunList>()->lock();
  if (!runs) return Error{kPoisonedLock};
  std::erase_if((*runs)->runs, [&](const AutomationRun& run) { return children.contains(run.id); });
  return save_automation_runs((*runs)->runs);
}

}  // namespace quarrow::automation
