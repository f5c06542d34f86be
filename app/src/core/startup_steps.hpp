#pragma once
// Start-up work of the areas above the core. The core cannot name them, so
// the program's assembly collects each area's steps into one StartupSteps and
// hands it to start_core; every list runs in order at its place in start-up.

#include <functional>
#include <stop_token>
#include <string_view>
#include <vector>

#include "platform/event_sink.hpp"
#include "platform/expected.hpp"
#include "records/app_state_records.hpp"

namespace quarrow::core {

struct AppStore;

// Told one CLI's runtime as soon as its detection knows it.
using RuntimeLanded = std::function<void(std::string_view cli_id, const records::AgentRuntime& runtime)>;

struct StartupSteps {
  // While the store is assembled, after the terminal store opened: each area
  // adds its parts and loads its stores (the automation stores, in the order
  // jobs, runs, workflows, workflow runs, rule profile).
  std::vector<std::function<void(AppStore&, EventSink*)>> assemble;
  // After the main view's state is loaded (in the program: beside it, see
  // core/cli_detections.hpp), and again by load_app_state: the CLI detection
  // writes the runtimes into the agent cards, telling each as it lands. A stop
  // request ends it early, leaving the cards as they were.
  std::vector<
      std::function<void(std::vector<records::AgentCard>&, const std::stop_token&, const RuntimeLanded&)>>
      refresh_runtimes;
  // The shell's set-up step, once events can reach the page: the areas start
  // their workers (automation runs, cron threads). A failure ends start-up.
  std::vector<std::function<Status(AppStore&, const EventSinkPtr&)>> setup;
};

// Runs every runtime refresh step on the cards.
void refresh_agent_runtimes(const StartupSteps& steps, std::vector<records::AgentCard>& agents,
                            const std::stop_token& stop = {}, const RuntimeLanded& landed = {});

// Runs the set-up steps in order; the first failure stops them.
Status run_setup_steps(AppStore& store, const EventSinkPtr& events);

}  // namespace quarrow::core
