#pragma once
// Run workers: a run whose start lies ahead waits on the program's one timer
// thread; once it is due it gets a thread of its own, owned by the program's
// automation threads, that makes sure no other worker executes the run and
// calls the run engine. Also the start-up scan that gives every "scheduled"
// run its worker.

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "automation/internal/runs.hpp"
#include "automation/run_context.hpp"
#include "platform/expected.hpp"
#include "platform/poison_mutex.hpp"

namespace quarrow::core {
struct AppStore;
}

namespace quarrow::automation {

// Sleeps towards an RFC 3339 start in steps of at most a minute (any other
// text starts at once); false when asked to stop.
bool wait_for_scheduled_start(const std::optional<std::string>& start, const std::stop_token& stop);

// Whether a run is still "scheduled", and its start, as its list holds it now;
// a run that is gone or a list that cannot be read is not scheduled.
struct ScheduledState {
  bool scheduled = false;
  std::optional<std::string> start;
};

template <class RunList>
ScheduledState scheduled_state(const SharedPart<RunList>& runs, const std::string& id) {
  auto list = runs->lock();
  if (!list) return {};
  for (const auto& run : (*list)->runs)
    if (run.id == id) return ScheduledState{run.status == "scheduled", run.scheduled_start_at};
  return {};
}

// Starts `body` on the program's automation threads; "failed to spawn thread:
// ..." when no thread can be made or the program is ending.
Status start_automation_thread(const std::weak_ptr<PoisonMutex<AutomationThreads>>& threads,
                               std::function<void(std::stop_token)> body);

// Starts a run's worker through `spawn` once its start has come. Until then it
// waits on the timer thread; when that fires the run is read again through
// `state` (its start may have moved) and armed again while the start still
// lies ahead. A run that is no longer "scheduled" is left alone.
Status start_when_due(const std::weak_ptr<PoisonMutex<AutomationThreads>>& threads,
                      std::function<ScheduledState()> state, std::function<Status()> spawn);

// Whether an RFC 3339 start still lies ahead; any other text is due now.
bool start_lies_ahead(const std::optional<std::string>& start);

// A job's or workflow's run that is executing or due to (running, validating,
// or scheduled with its start come): a cron fire of the same job or workflow
// is skipped while one stands, so two never work in one folder at once.
template <class Run>
bool run_is_active(const Run& run) {
  if (run.status == "running" || run.status == "validating") return true;
  return run.status == "scheduled" && !start_lies_ahead(run.scheduled_start_at);
}

// The event a skipped cron fire leaves on the run that was still active.
inline constexpr const char* kCronFireSkippedTitle = "定时触发已跳过";
inline std::string cron_fire_skipped_detail(const std::string& fired_at) {
  return "定时计划于 " + fired_at + " 触发时，上一次运行仍在进行，未另外启动新的运行。";
}

// The ids of the runs whose status is exactly "scheduled", in list order.
std::vector<std::string> collect_scheduled_run_ids(const std::vector<AutomationRun>& runs);

// The worker's body: waits for the start (re-reading the wall clock at least
// once a minute, so a machine's sleep does not stretch the wait), goes on only
// while the run is still "scheduled" with the same start, and executes it
// unless another worker is executing it.
void automation_run_starter(const RunEngineContext& context, const std::string& run_id);

// Starts the worker of one run; "failed to spawn thread: ..." when no thread
// can be made.
Status start_automation_run_worker(const core::AppStore& store, const EventSinkPtr& app,
                                   const std::string& run_id);

// A worker for every "scheduled" run, newest first: the program's start-up
// scan (not the command harness's). A process that only reads the stores
// starts none.
Status start_scheduled_automation_runs(const core::AppStore& store, const EventSinkPtr& app);

}  // namespace quarrow::automation
