#include "automation/run_workers.hpp"

#include <algorithm>
#include <chrono>

#include "automation/run_engine.hpp"
#include "automation/time_stamps.hpp"
#include "core/app_store.hpp"
#include "platform/stoppable.hpp"

namespace quarrow::automation {
namespace {

constexpr std::chrono::milliseconds kClockCheck = std::chrono::minutes(1);

}  // namespace

bool wait_for_scheduled_start(const std::optional<std::string>& start, const std::stop_token& stop) {
  if (!start) return true;
  // Only RFC 3339 counts: the old local form, like any other text, starts at once.
  if (!parse_rfc3339(*start)) return true;
  const auto at = read_time_stamp(*start);
  if (!at) return true;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*at - std::chrono::system_clock::now());
    if (left.count() <= 0) return true;
    if (!sleep_or_stop(std::min(left, kClockCheck), stop)) return false;
  }
}

std::vector<std::string> collect_scheduled_run_ids(const std::vector<AutomationRun>& runs) {
  std::vector<std::string> ids;
  for (const auto& run : runs)
    if (run.status == "scheduled") ids.push_back(run.id);
  return ids;
}

void automation_run_starter(const RunEngineContext& context, const std::string& run_id) {
  const ScheduledState before = scheduled_state(context.runs, run_id);
  if (!before.scheduled) return;
  if (!wait_for_scheduled_start(before.start, context.stop)) return;
  if (before.start) {
    const ScheduledState after = scheduled_state(context.runs, run_id);
    if (!after.scheduled || after.start != before.start) return;
  }
  {
    auto active = context.active_runs->lock();
    if (!active) return;
    if (!(*active)->ids.insert(run_id).second) return;
  }
  run_automation_run(context, run_id);
  if (auto active = context.active_runs->lock()) (*active)->ids.erase(run_id);
}

Status start_automation_run_worker(const core::AppStore& store, const EventSinkPtr& app,
                                   const std::string& run_id) {
  RunEngineContext context = run_engine_context(store, app);
  auto threads_part = store.part<AutomationThreads>();
  auto threads = threads_part->lock();
  if (!threads) return Error{threads.error()};
  try {
    (*threads)->threads->start([context = std::move(context), run_id](std::stop_token stop) mutable {
      context.stop = std::move(stop);
      automation_run_starter(context, run_id);
    });
  } catch (const std::system_error& error) {
    return Error{std::string("failed to spawn thread: ") + error.what()};
  }
  return {};
}

Status start_scheduled_automation_runs(const core::AppStore& store, const EventSinkPtr& app) {
  bool read_only = true;
  if (auto access = store.part<AutomationStoreAccess>()->lock()) read_only = (*access)->read_only;
  if (read_only) return {};
  std::vector<std::string> ids;
  {
    auto list = store.part<AutomationRunList>()->lock();
    if (!list) return {};
    ids = collect_scheduled_run_ids((*list)->runs);
  }
  for (const auto& id : ids)
    if (auto started = start_automation_run_worker(store, app, id); !started) return started;
  return {};
}

}  // namespace quarrow::automation
