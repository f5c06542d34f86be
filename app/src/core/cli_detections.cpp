/*
 * Runs the CLI detection on a job worker and lets a caller wait for one CLI's answer. A state
 * shared per store links the two: beginning fills the set of unanswered CLIs, the worker stores
 * each result and then removes its id, and each removal wakes the waiters.
 */
#include "core/cli_detections.hpp"

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>

#include "core/app_state_ops.hpp"
#include "core/state_files.hpp"
#include "records/cli_facts.hpp"

namespace quarrow::core {

namespace {

struct DetectionState {
  std::mutex mutex;
  std::condition_variable landed;
  bool running = false;
  // A flag, not a count: three requests during one pass cause one more pass, not three.
  bool again = false;
  std::set<std::string> pending;  // the CLIs the running detection has not answered for
};

// The store's part: one detection state per store.
struct CliDetectionPart {
  std::shared_ptr<DetectionState> state = std::make_shared<DetectionState>();
};

// Adding gives back a part already there, so callers share one state; a poisoned part gives null,
// and then nothing is begun and nobody waits.
std::shared_ptr<DetectionState> state_of(AppStore& store) {
  auto part = store.area_parts.add<CliDetectionPart>();
  auto held = part->lock();
  if (!held) return nullptr;
  return (*held)->state;
}

// One CLI's runtime into the stored cards of its id, kept and shown.
void land(AppStore& store, EventSink* app, std::string_view cli_id, const records::AgentRuntime& runtime) {
  auto guard = store.state->lock();
  if (!guard) return;
  records::AppStateDto& state = **guard;
  // A command may have loaded another state meanwhile: only the runtimes change.
  for (auto& card : state.agents)
    if (card.id == cli_id) card.runtime = runtime;
  if (auto saved = save_session_state(state); !saved)
    std::fprintf(stderr, "Could not keep the CLI detection: %s\n", saved.error().c_str());
  emit_app_state(app, state);
}

void run_detections(AppStore& store, const EventSinkPtr& app, const std::shared_ptr<DetectionState>& state,
                    const std::stop_token& stop) {
  for (;;) {
    // Works on a copy, so the state lock is free during detection and land can take it.
    std::vector<records::AgentCard> cards;
    if (auto guard = store.state->lock(); guard) cards = (*guard)->agents;
    refresh_agent_runtimes(store.steps, cards, stop,
                           [&](std::string_view cli_id, const records::AgentRuntime& runtime) {
                             // Landing comes before the erase, so a woken waiter doesn't look at
                             // the cards too early.
                             land(store, app.get(), cli_id, runtime);
                             std::lock_guard lock(state->mutex);
                             state->pending.erase(std::string(cli_id));
                             state->landed.notify_all();
                           });
    std::lock_guard lock(state->mutex);
    // Checked under the lock that also clears running, so a new request either sets the flag in
    // time or starts its own run. A repeated pass doesn't refill pending, so CLIs already answered
    // hold up no waiter.
    if (state->again && !stop.stop_requested()) {
      state->again = false;
      continue;
    }
    state->running = false;
    // Ids without an answer go too, or their waiters would sit out the whole limit.
    state->pending.clear();
    state->landed.notify_all();
    return;
  }
}

}  // namespace

void begin_cli_detection(AppStore& store, EventSinkPtr app) {
  auto state = state_of(store);
  if (!state) return;
  {
    std::lock_guard lock(state->mutex);
    if (state->running) {
      state->again = true;
      return;
    }
    state->running = true;
    // Filled before the worker starts, so a wait right after this call already finds its CLI
    // pending.
    for (const auto* cli : records::kKnownClis) state->pending.insert(std::string(cli->id));
  }
  try {
    store.job_workers.start([&store, app = std::move(app), state](std::stop_token stop) {
      run_detections(store, app, state, stop);
    });
  } catch (const std::system_error& e) {
    // Without a thread the cards keep the last detection; a later page load tries again.
    std::fprintf(stderr, "Could not start the CLI detection: %s\n", e.what());
    std::lock_guard lock(state->mutex);
    state->running = false;
    state->pending.clear();
    state->landed.notify_all();
  }
}

bool wait_for_cli_detection(AppStore& store, const std::string& cli_id, std::chrono::milliseconds limit) {
  auto state = state_of(store);
  if (!state) return true;
  std::unique_lock lock(state->mutex);
  return state->landed.wait_for(lock, limit, [&] { return !state->pending.contains(cli_id); });
}

std::string detection_still_running_text(const std::string& cli_id) {
  return "还在查找 " + cli_id + " CLI：它在 " + std::to_string(kDetectionWait.count()) +
         " 秒内没有回答版本检测。请稍后再发送，或在设置里检查它的路径。";
}

}  // namespace quarrow::core
