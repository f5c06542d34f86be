#pragma once
// One turn of the Gemini CLI over its agent client protocol ("gemini --acp"):
// start, initialize, authenticate with the type the user's Gemini settings
// selected, resume the tab's session or create one, bring mode and model in
// line, send the prompt, and build the turn's result once the CLI has ended.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/chat_message_block.hpp"
#include "chat/chat_requests.hpp"
#include "core/app_store_parts.hpp"
#include "platform/event_sink.hpp"
#include "platform/expected.hpp"
#include "platform/poison_mutex.hpp"
#include "process/active_turns.hpp"
#include "process/workspace_target.hpp"
#include "records/transport_session.hpp"
#include "runtimes/cli_turn.hpp"
#include "runtimes/cli_turn_inputs.hpp"
#include "runtimes/gemini_approvals.hpp"

namespace quarrow::runtimes {

// How long the CLI may take to answer each step of its handshake (initialize,
// session/new or session/load).
inline constexpr std::chrono::seconds kGeminiHandshakeLimit{60};

// What the CLI writes to its standard error on every run, which never says
// why it failed: its start-up timings, a model router without its prompt id,
// a terminal without 256 colours.
inline constexpr std::string_view kGeminiStderrNoise[] = {
    "[STARTUP] ", "Could not find promptId in context for ", "Warning: 256-color support not detected."};

struct GeminiTurnRequest : CliTurnInputs {
  // The idle limit: how long the CLI may go without writing anything; waits
  // for the user's approval do not count.
  std::uint64_t time_limit_ms = 0;
  std::vector<chat::ChatMessageBlock> leading_blocks;
  // Where the user answers; with neither these nor a decider, what the mode
  // leaves open is refused.
  SharedPart<GeminiApprovals> approvals;
  std::chrono::seconds handshake_limit = kGeminiHandshakeLimit;
};

CliTurnOutcome run_gemini_turn(GeminiTurnRequest request);

}  // namespace quarrow::runtimes
