#pragma once
// Steps of start-up and of load_app_state that belong to subsystems wired in
// later: each is called at its place in the order and does nothing until its
// subsystem provides the work.

#include <vector>

#include "core/app_store.hpp"
#include "platform/event_sink.hpp"
#include "records/app_state_records.hpp"

namespace quarrow::core {

// Detects the three CLIs and writes their runtimes into the cards.
void refresh_agent_runtimes_step(std::vector<records::AgentCard>& agents);

// Loads, repairs and saves the automation stores into the store's parts
// (jobs, runs, workflows, workflow runs, rule profile, in that order).
void load_automation_stores_step(AppStore& store, EventSink* app);

}  // namespace quarrow::core
