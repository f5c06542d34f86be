#pragma once
// What the handlers of one Codex app-server exchange (a chat turn, a goal
// command, a skills listing) work with besides its state: where events go,
// which message they fill, the chat side's Codex approval registries and the
// chat turn that can be stopped.

#include <functional>
#include <memory>
#include <string>

#include "platform/event_sink.hpp"
#include "process/active_turns.hpp"
#include "records/json_text.hpp"
#include "runtimes/approval_registries.hpp"

namespace quarrow::runtimes {

struct CodexExchangeContext {
  EventSink* app = nullptr;
  std::string terminal_tab_id;
  std::string message_id;
  CodexApprovalRegistries approvals;
  // When set, answers every approval request; no one is asked.
  ApprovalDecider decider;
  // The chat turn, when the exchange is one; the others cannot be stopped.
  process::ActiveTurn* active_turn = nullptr;
  // True once a waiting approval is to end as a deny: the turn was stopped or
  // the app-server ended.
  std::function<bool()> stop_waiting = [] { return false; };
};

}  // namespace quarrow::runtimes
