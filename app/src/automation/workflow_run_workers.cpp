/*
 * Takes a workflow run from its trigger to the engine. The trigger stores a new run and spawns its
 * worker; the worker waits for the start, claims the run's id in the active set, walks the run and
 * gives the id back. The run list and the active set are shared between threads, each behind its
 * own lock, and this code holds neither while it waits or walks.
 */
#include "automation/workflow_run_workers.hpp"

#include <algorithm>
#include <system_error>

#include "automation/event_log.hpp"
#include "automation/listed_definitions.hpp"
#include "automation/run_builders.hpp"
#include "automation/run_workers.hpp"
#include "automation/store_files.hpp"
#include "automation/time_stamps.hpp"
#include "core/app_store.hpp"
#include "core/workspace_sources.hpp"
#include "platform/poison_mutex.hpp"
#include "platform/time_text.hpp"
#include "storage/store_answers.hpp"

namespace quarrow::automation {

namespace {

// Cuts off anything finer than a millisecond.
std::int64_t millis_of(SystemTime t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

}  // namespace

std::vector<std::string> collect_scheduled_workflow_run_ids(const std::vector<AutomationWorkflowRun>& runs) {
  std::vector<std::string> ids;
  for (const auto& run : runs)
    if (run.status == "scheduled") ids.push_back(run.id);
  return ids;
}

void workflow_run_starter(const WorkflowEngineContext& context, const std::string& workflow_run_id) {
  const ScheduledState before = scheduled_state(context.workflow_runs, workflow_run_id);
  if (!before.scheduled) return;
  // A false answer ends the worker before it has claimed anything, so the run is left as it was.
  if (!wait_for_scheduled_start(before.start, context.run.stop)) return;
  if (before.start) {
    // The run may have changed during the wait. A worker that waited for 10:00 gives up if the run
    // is no longer scheduled or is now set for 12:00.
    const ScheduledState after = scheduled_state(context.workflow_runs, workflow_run_id);
    if (!after.scheduled || after.start != before.start) return;
  }
  {
    auto active = context.active_workflow_runs->lock();
    if (!active) return;
    // Testing and claiming are one step under the lock: insert reports false when the id is
    // already there, so of two workers for one run only the first goes on.
    if (!(*active)->ids.insert(workflow_run_id).second) return;
  }
  run_workflow_run(context, workflow_run_id);
  // Frees the id, so that a run which was paused and then resumed can be claimed by its new
  // worker.
  if (auto active = context.active_workflow_runs->lock()) (*active)->ids.erase(workflow_run_id);
}

Status spawn_workflow_run_thread(WorkflowEngineContext context, const std::string& workflow_run_id) {
  // Both are taken out first because the context is moved away inside the call below, and the
  // order in which a call's arguments are evaluated is not fixed.
  const auto threads = context.run.threads;
  auto runs = context.workflow_runs;
  return start_when_due(
      threads, [runs, workflow_run_id] { return scheduled_state(runs, workflow_run_id); },
      [threads, context = std::move(context), workflow_run_id] {
        // The stop token exists only once the thread does, so it is put into the thread's own
        // context there; the lambda is mutable for that.
        return start_automation_thread(threads, [context, workflow_run_id](std::stop_token stop) mutable {
          context.run.stop = std::move(stop);
          workflow_run_starter(context, workflow_run_id);
        });
      });
}

Status start_scheduled_workflow_runs(const core::AppStore& store, const EventSinkPtr& app) {
  // Starts as true, so a poisoned lock counts as read-only and no worker is started.
  bool read_only = true;
  if (auto access = store.part<AutomationStoreAccess>()->lock()) read_only = (*access)->read_only;
  if (read_only) return {};
  std::vector<std::string> ids;
  {
    auto list = store.part<AutomationWorkflowRunList>()->lock();
    if (!list) return {};
    ids = collect_scheduled_workflow_run_ids((*list)->runs);
  }
  // Works on collected ids with the list unlocked, as spawning reads the run's state from that
  // list. The first failure ends the scan.
  for (const auto& id : ids)
    if (auto started = spawn_workflow_run_thread(workflow_engine_context(store, app), id); !started)
      return started;
  return {};
}

Expected<AutomationWorkflowRun> trigger_scheduled_workflow(const WorkflowEngineContext& context,
                                                           CreateAutomationWorkflowRunRequest request,
                                                           const std::string& trigger_source) {
  request.scheduled_start_at = normalize_optional_timestamp(std::move(request.scheduled_start_at));
  // A manual start must be readable and more than 1000 ms ahead: at 10:00:00.000, a start of
  // 10:00:01.000 is refused and 10:00:01.001 passes. A request without a start time skips the
  // check.
  if (trigger_source == "manual" && request.scheduled_start_at) {
    const auto at = read_time_stamp(*request.scheduled_start_at);
    if (!at || millis_of(*at) <= millis_of(std::chrono::system_clock::now()) + 1000)
      return Error{"Scheduled start time must be in the future."};
  }
  std::optional<AutomationWorkflow> workflow;
  {
    auto workflows = context.workflows->lock();
    if (!workflows) return Error{kPoisonedLock};
    for (const auto& w : (*workflows)->workflows)
      if (w.id == request.workflow_id && w.enabled) {
        workflow = w;
        break;
      }
  }
  if (!workflow) return Error{"Automation workflow not found or disabled."};
  // Asked before any run is made, so a refusal leaves nothing in the list.
  if (auto open = refuse_removed_workspace(
          core::workspace_target_sources(context.run.storage, context.run.settings, context.run.state),
          workflow->workspace_id);
      !open)
    return Error{open.error()};
  AutomationWorkflowRun run;
  {
    auto runs = context.workflow_runs->lock();
    if (!runs) return Error{kPoisonedLock};
    // A schedule does not pile up runs: while one of this workflow is active, the firing is only
    // noted in that run's events. The search and the insert below share one lock, so two firings
    // cannot both find the workflow idle.
    if (trigger_source == "cron") {
      auto& list = (*runs)->runs;
      auto active = std::find_if(list.begin(), list.end(), [&](const AutomationWorkflowRun& r) {
        return r.workflow_id == workflow->id && run_is_active(r);
      });
      if (active != list.end()) {
        push_workflow_event(*active, std::nullopt, "warning", kCronFireSkippedTitle,
                            cron_fire_skipped_detail(request.scheduled_start_at.value_or(now_time_stamp())));
        active->updated_at = now_time_stamp();
        storage::logged_refusal("the workflow runs", save_automation_workflow_runs(list));
        return Error{kCronFireSkippedTitle};
      }
    }
    // The request is moved away here, so its start time must be read before this point.
    run = create_workflow_run_record(*workflow, std::move(request));
    run.trigger_source = trigger_source;
    if (trigger_source == "cron")
      push_workflow_event(run, std::nullopt, "info", "Workflow triggered",
                          "The workflow was triggered by its cron schedule.");
    auto& list = (*runs)->runs;
    list.insert(list.begin(), run);
    if (auto saved = save_automation_workflow_runs(list); !saved) {
      // A run that cannot be stored is not left to start later.
      list.erase(list.begin());
      return Error{saved.error()};
    }
  }
  // The list is unlocked by now, which the spawned worker needs to look up its run.
  if (auto started = spawn_workflow_run_thread(context, run.id); !started) return Error{started.error()};
  return run;
}

}  // namespace quarrow::automation
