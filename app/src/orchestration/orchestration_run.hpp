#pragma once
// One auto-orchestration turn on its worker thread: Claude plans the prompt,
// the CLIs of the plan carry the steps out one after another, each as a turn
// of the tab in its mode, Claude writes the answer; the plan and step blocks stream into one assistant
// message, and the turn is recorded and unregistered at its end.

#include <cstdint>
#include <stop_token>
#include <string>

#include "core/app_store.hpp"
#include "orchestration/orchestration_request.hpp"
#include "platform/event_sink.hpp"
#include "process/active_turns.hpp"
#include "process/workspace_target.hpp"
#include "runtimes/run_approvals.hpp"
#include "storage/store_connection.hpp"
#include "turns/turn_recorder.hpp"

namespace quarrow::orchestration {

struct OrchestrationJob {
  turns::RecordedTurnPtr recorded;  // holds the tab; its end is recorded there
  EventSinkPtr app;
  AutoOrchestrationRequest request;
  process::RunTarget target;  // a folder of this machine: orchestration runs nowhere else
  // Every step and the answer ask in the tab, as its chat turns do.
  runtimes::RunApprovals approvals;
  std::string claude_program;
  records::AppStateDto snapshot;  // its workspace carries the request's project
  std::uint64_t time_limit_ms = 0;
  storage::TerminalStorage storage;
  SharedPart<records::AppStateDto> app_state;
  SharedPart<records::ContextStore> context_store;
  process::ActiveTurnPtr active_turn;
};

// A stop request (the program ending) interrupts the turn like the user's stop.
void run_auto_orchestration_worker(std::stop_token stop, OrchestrationJob job);

}  // namespace quarrow::orchestration
