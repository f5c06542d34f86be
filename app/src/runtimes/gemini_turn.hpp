#pragma once
// One turn of the Gemini CLI over its agent client protocol ("gemini --acp"):
// start, initialize, authenticate with the type the user's Gemini settings
// selected, resume the tab's session or create one, bring mode and model in
// line, send the prompt, and build the turn's result once the CLI has ended.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chat/chat_message_block.hpp"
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

struct GeminiTurnRequest : CliTurnInputs {
  // The watchdog's limit for the whole run.
  std::uint64_t time_limit_ms = 0;
  std::vector<chat::ChatMessageBlock> leading_blocks;
  // None for unattended runs: their permission requests follow the approval mode.
  SharedPart<GeminiApprovals> approvals;
};

CliTurnOutcome run_gemini_turn(GeminiTurnRequest request);

// The warning a turn shows when the tab's earlier session could not be resumed.
std::string gemini_resume_failed_text(const std::string& error);

}  // namespace quarrow::runtimes
