/*
 * Takes runs from "scheduled" to executing. start_automation_run_worker builds a context and hands
 * two closures to start_when_due: one reads the run's current state, the other spawns its thread.
 * arm either spawns at once or parks itself on the timer and looks again when that fires. The
 * spawned thread runs automation_run_starter, which claims the run id in the shared active_runs
 * set, calls the engine and releases the id. The state is read afresh at each stage because a run
 * can change while it waits.
 */
#include "automation/run_workers.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "automation/internal/run_engine.hpp"
#include "automation/time_stamps.hpp"
#include "core/app_store.hpp"
#include "platform/stoppable.hpp"
#include "platform/thread_start.hpp"

namespace quarrow::automation {
namespace {

constexpr std::chrono::milliseconds kClockCheck = std::chrono::minutes(1);

const std::string kProgramEnding = thread_start_failure("the program is ending");

// The start when it is an RFC 3339 time still ahead; any other text is due.
std::optional<SystemTime> start_ahead(const std::optional<std::string>& start) {
  if (!start || !parse_rfc3339(*start)) return std::nullopt;
  const auto at = read_time_stamp(*start);
  if (!at || *at <= std::chrono::system_clock::now()) return std::nullopt;
  return at;
}

// What a waiting timer callback carries. The threads are held weakly because the timer is reached
// through that same object: a strong pointer inside the callback would let a pending timer keep
// its own owner alive.
struct Arming {
  std::weak_ptr<PoisonMutex<AutomationThreads>> threads;
  std::function<ScheduledState()> state;
  std::function<Status()> spawn;
};

Status arm(const std::shared_ptr<const Arming>& arming) {
  const ScheduledState now = arming->state();
  if (!now.scheduled) return {};
  const auto at = start_ahead(now.start);
  // Spawns before the threads are locked below, since the spawn closure takes that same lock in
  // start_automation_thread.
  if (!at) return arming->spawn();
  auto part = arming->threads.lock();
  if (!part) return Error{kProgramEnding};
  auto threads = part->lock();
  if (!threads) return Error{threads.error()};
  // A failed re-arm on the timer thread loses nothing stored: the run stays
  // "scheduled" for the next start-up scan.
  if (!(*threads)->timers->at(*at, [arming] { (void)arm(arming); })) return Error{kProgramEnding};
  return {};
}

}  // namespace

bool start_lies_ahead(const std::optional<std::string>& start) { return start_ahead(start).has_value(); }

Status start_automation_thread(const std::weak_ptr<PoisonMutex<AutomationThreads>>& threads,
                               std::function<void(std::stop_token)> body) {
  auto part = threads.lock();
  if (!part) return Error{kProgramEnding};
  auto owned = part->lock();
  if (!owned) return Error{owned.error()};
  return thread_started([&] { (*owned)->threads->start(std::move(body)); });
}

Status start_when_due(const std::weak_ptr<PoisonMutex<AutomationThreads>>& threads,
                      std::function<ScheduledState()> state, std::function<Status()> spawn) {
  return arm(std::make_shared<const Arming>(Arming{threads, std::move(state), std::move(spawn)}));
}

bool wait_for_scheduled_start(const std::optional<std::string>& start, const std::stop_token& stop) {
  if (!start) return true;
  // Only RFC 3339 counts: the old local form, like any other text, starts at once.
  if (!parse_rfc3339(*start)) return true;
  const auto at = read_time_stamp(*start);
  if (!at) return true;
  // A start 150 seconds ahead is slept off as 60, 60 and 30 seconds, with the time left worked out
  // anew from the wall clock before each sleep.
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
  // Only a run with a start can have waited, so only then is the state read again; a run that was
  // moved or is no longer scheduled is dropped here.
  if (before.start) {
    const ScheduledState after = scheduled_state(context.runs, run_id);
    if (!after.scheduled || after.start != before.start) return;
  }
  {
    // The scope releases the lock before the engine runs; held longer, it would keep other workers
    // from claiming their runs.
    auto active = context.active_runs->lock();
    if (!active) return;
    // A failed insert means another worker holds the id, so this one returns without erasing it.
    if (!(*active)->ids.insert(run_id).second) return;
  }
  run_automation_run(context, run_id);
  if (auto active = context.active_runs->lock()) (*active)->ids.erase(run_id);
}

Status start_automation_run_worker(const core::AppStore& store, const EventSinkPtr& app,
                                   const std::string& run_id) {
  RunEngineContext context = run_engine_context(store, app);
  // Copied out before the call below, because the context is moved into one of its arguments and
  // arguments have no fixed order of evaluation.
  const auto threads = context.threads;
  auto runs = context.runs;
  return start_when_due(
      threads, [runs, run_id] { return scheduled_state(runs, run_id); },
      [threads, context = std::move(context), run_id] {
        return start_automation_thread(threads, [context, run_id](std::stop_token stop) mutable {
          context.stop = std::move(stop);
          automation_run_starter(context, run_id);
        });
      });
}

Status start_scheduled_automation_runs(const core::AppStore& store, const EventSinkPtr& app) {
  // Assumes read-only until the store says otherwise, so a failed lock starts nothing.
  bool read_only = true;
  if (auto access = store.part<AutomationStoreAccess>()->lock()) read_only = (*access)->read_only;
  if (read_only) return {};
  // The ids are copied under the lock and used after it is released, since starting a worker locks
  // the run list again through scheduled_state.
  std::vector<std::string> ids;
  {
    auto list = store.part<AutomationRunList>()->lock();
    if (!list) return {};
    ids = collect_scheduled_run_ids((*list)->runs);
  }
  // The first failure ends the scan: runs already started keep their workers, and later ones get
  // none from this call.
  for (const auto& id : ids)
    if (auto started = start_automation_run_worker(store, app, id); !started) return started;
  return {};
}

}  // namespace quarrow::automation
