#pragma once
// Run workers: one thread per started run, owned by the program's automation
// threads, that waits for the run's scheduled start, makes sure no other
// worker executes the run and calls the run engine. Also the start-up scan
// that gives every "scheduled" run its worker.

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "automation/run_context.hpp"
#include "automation/runs.hpp"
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
