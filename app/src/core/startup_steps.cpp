/*
 * Runs the areas' step lists one after another on the calling thread.
 */
#include "core/startup_steps.hpp"

#include "core/app_state_ops.hpp"
#include "core/app_store.hpp"

namespace quarrow::core {

void refresh_agent_runtimes(const StartupSteps& steps, std::vector<records::AgentCard>& agents,
                            const std::stop_token& stop, const RuntimeLanded& landed) {
  // The token is not checked between steps; each must heed it itself.
  for (const auto& step : steps.refresh_runtimes) step(agents, stop, landed);
}

Status run_setup_steps(AppStore& store, const EventSinkPtr& events) {
  for (const auto& step : store.steps.setup) {
    // Steps that already succeeded are not undone here.
    if (auto ready = step(store, events); !ready) return ready;
  }
  return {};
}

}  // namespace quarrow::core
