/*
 * Appends a start-up step that runs the CLI detection over the agent cards, passing on the stop
 * token and the caller's landed callback.
 */
#include "catalog/catalog_startup.hpp"

#include "catalog/cli_detection.hpp"

namespace quarrow::catalog {

void add_startup_steps(core::StartupSteps& steps) {
  steps.refresh_runtimes.push_back([](std::vector<records::AgentCard>& agents, const std::stop_token& stop,
                                      const core::RuntimeLanded& landed) {
    refresh_agent_runtimes(agents, stop, DetectionOptions{.on_detected = landed});
  });
}

}  // namespace quarrow::catalog
