#include "core/startup_steps.hpp"

namespace quarrow::core {

void refresh_agent_runtimes_step(std::vector<records::AgentCard>& agents) {
  // The CLI detection is not built yet: the cards keep the runtimes they have.
  (void)agents;
}

void load_automation_stores_step(AppStore& store, EventSink* app) {
  // The automation definitions are not built yet: the lists start empty and
  // the rule profile is the default one, as after a failed load.
  (void)store;
  (void)app;
}

}  // namespace quarrow::core
