#include "core/startup_steps.hpp"

#include "core/app_state_ops.hpp"
#include "core/app_store.hpp"

namespace quarrow::core {

void refresh_agent_runtimes(const StartupSteps& steps, std::vector<records::AgentCard>& agents,
                            const std::stop_token& stop) {
  for (const auto& step : steps.refresh_runtimes) step(agents, stop);
}

void refresh_agent_runtimes_later(AppStore& store, EventSink* app, const std::stop_token& stop) {
  std::vector<records::AgentCard> cards;
  {
    auto guard = store.state->lock();
    if (!guard) return;
    cards = (*guard)->agents;
  }
  refresh_agent_runtimes(store.steps, cards, stop);
  if (stop.stop_requested()) return;
  auto guard = store.state->lock();
  if (!guard) return;
  records::AppStateDto& state = **guard;
  // A command may have loaded another state meanwhile: only the runtimes change.
  for (auto& card : state.agents) {
    for (const auto& fresh : cards) {
      if (fresh.id != card.id) continue;
      card.runtime = fresh.runtime;
      break;
    }
  }
  emit_app_state(app, state);
}

Status run_setup_steps(AppStore& store, const EventSinkPtr& events) {
  for (const auto& step : store.steps.setup) {
    if (auto ready = step(store, events); !ready) return ready;
  }
  return {};
}

}  // namespace quarrow::core
