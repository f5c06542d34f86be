#include "automation/cron_scheduler.hpp"

#include <iostream>
#include <system_error>

#include "automation/internal/definition_lists.hpp"
#include "automation/run_commands.hpp"
#include "automation/run_context.hpp"
#include "automation/run_workers.hpp"
#include "automation/store_files.hpp"
#include "automation/workflow_run_workers.hpp"
#include "core/app_store.hpp"
#include "platform/stoppable.hpp"
#include "platform/thread_start.hpp"

namespace quarrow::automation {

namespace {

// A fire time is a change of the definition like an editor's save: it goes through the list's one
// road, so an editor's save made before it still merges and every page shows it.
template <class List, class Item, class Trigger>
void cron_loop(const SharedPart<List>& part, const StoredList<List, Item>& list, EventSink* app,
               const Trigger& trigger, std::chrono::milliseconds interval, const std::stop_token& stop) {
  while (!stop.stop_requested()) {
    std::vector<std::string> fired;
    // A failed save keeps the fire times in memory; the next save writes them.
    auto passed = edit_list(part, list, app, [&](List& held) -> Expected<std::vector<std::string>> {
      fired = run_cron_pass(held.*list.items, std::chrono::system_clock::now());
      return fired;
    });
    if (!passed && fired.empty()) return;  // the lock is poisoned
    for (const auto& id : fired) trigger(id, now_time_stamp());
    if (!sleep_or_stop(interval, stop)) return;
  }
}

// Nobody waits on a cron fire: a refused one says why where the program's words go.
void skipped_fire(const char* kind, const std::string& id, const std::string& why) {
  if (why == kCronFireSkippedTitle) return;  // the active run's log says it
  std::cerr << "定时" << kind << " " << id << " 本次没有运行：" << why << "\n";
}

bool stores_read_only(const core::AppStore& store) {
  auto access = store.part<AutomationStoreAccess>()->lock();
  return !access || (*access)->read_only;
}

}  // namespace

void job_cron_scheduler_loop(const SharedPart<AutomationJobList>& jobs, EventSink* app,
                             const JobCronTrigger& trigger, std::chrono::milliseconds interval,
                             const std::stop_token& stop) {
  cron_loop(jobs, kJobList, app, trigger, interval, stop);
}

void workflow_cron_scheduler_loop(const SharedPart<AutomationWorkflowList>& workflows, EventSink* app,
                                  const WorkflowCronTrigger& trigger, std::chrono::milliseconds interval,
                                  const std::stop_token& stop) {
  cron_loop(workflows, kWorkflowList, app, trigger, interval, stop);
}

Status spawn_workflow_cron_scheduler(const core::AppStore& store, const EventSinkPtr& app,
                                     std::chrono::milliseconds interval) {
  if (stores_read_only(store)) return {};
  auto threads = store.part<AutomationThreads>()->lock();
  if (!threads) return Error{threads.error()};
  return thread_started([&] {
    (*threads)->threads->start(
        [context = workflow_engine_context(store, app), interval](std::stop_token stop) {
          const WorkflowCronTrigger trigger = [&context](const std::string& id, const std::string& start) {
            CreateAutomationWorkflowRunRequest request;
            request.workflow_id = id;
            request.scheduled_start_at = start;
            // A failed trigger loses this fire; its time stays recorded.
            if (auto run = trigger_scheduled_workflow(context, std::move(request), "cron"); !run)
              skipped_fire("工作流", id, run.error());
          };
          workflow_cron_scheduler_loop(context.workflows, context.run.app.get(), trigger, interval, stop);
        });
  });
}

Status spawn_job_cron_scheduler(core::AppStore& store, const EventSinkPtr& app,
                                std::chrono::milliseconds interval) {
  if (stores_read_only(store)) return {};
  return thread_started([&] {
    // Among the store's own workers: the job trigger takes the whole store,
    // and they stop before any of its parts goes.
    store.job_workers.start([&store, app, interval](std::stop_token stop) {
      const JobCronTrigger trigger = [&store, &app](const std::string& id, const std::string& start) {
        CreateAutomationRunFromJobRequest request;
        request.job_id = id;
        request.scheduled_start_at = start;
        // A failed trigger loses this fire; its time stays recorded.
        if (auto run = trigger_scheduled_job(app, store, std::move(request), "cron"); !run)
          skipped_fire("任务", id, run.error());
      };
      job_cron_scheduler_loop(store.part<AutomationJobList>(), app.get(), trigger, interval, stop);
    });
  });
}

}  // namespace quarrow::automation
