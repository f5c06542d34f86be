#pragma once
// The model Codex itself would start a thread on: the model of its
// configuration for the folder, else the one its model list marks as the
// default. A thread keeps its last model when a turn names none, so the
// model picker's "default" names this one to get back to it.

#include <chrono>
#include <optional>
#include <string>

#include "runtimes/internal/codex_app_server.hpp"
#include "runtimes/internal/codex_exchange.hpp"
#include "runtimes/internal/codex_turn_state.hpp"

namespace quarrow::runtimes {

// None when the server tells neither (the thread then keeps its own).
std::optional<std::string> codex_cli_default_model(CodexAppServer& server,
                                                   const CodexExchangeContext& context, CodexTurnState& state,
                                                   const std::string& cwd, std::chrono::seconds limit);

}  // namespace quarrow::runtimes
