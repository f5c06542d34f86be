#pragma once
// The one place a goal round's CLI turn is run: what the round hands over and
// what it gets back, and the runner the engine calls. Each CLI runs its turn
// through its chat driver, streaming into the round's message.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "chat/chat_message_block.hpp"
#include "core/app_store_parts.hpp"
#include "platform/event_sink.hpp"
#include "platform/expected.hpp"
#include "process/active_turns.hpp"
#include "process/workspace_target.hpp"
#include "records/transport_session.hpp"
#include "runtimes/run_approvals.hpp"

namespace quarrow::automation {

struct RoundCliRequest {
  EventSinkPtr app;    // where a streaming turn sends its progress
  std::string cli_id;  // "codex", "claude" or "gemini"
  std::string program;
  process::RunTarget target;  // the run's workspace, where the CLI starts
  // The rule the user set for the run (RunApprovals::by_rule): no one watches an unattended round.
  runtimes::RunApprovals approvals;
  std::string prompt;  // already framed with the workspace context
  bool write_mode = false;
  core::AcpSession session;          // the round's permission mode for the CLI
  bool ask_before_commands = false;  // Codex asks before every command it does not know as safe
  std::uint64_t time_limit_ms = 0;
  std::optional<records::AgentTransportSession> resume;
  std::string terminal_tab_id;  // where a streaming turn shows its progress
  std::string message_id;
  process::ActiveTurnPtr turn;  // interrupted when the engine is asked to stop
};

struct RoundCliTurn {
  std::string final_content;
  std::string raw_output;
  std::string content_format;
  std::vector<chat::ChatMessageBlock> blocks;
  std::optional<std::int32_t> exit_code;
  std::optional<records::AgentTransportSession> transport_session;
};

using RoundCliRunner = std::function<Expected<RoundCliTurn>(const RoundCliRequest&)>;

// Claude, Codex and Gemini through their chat drivers, tool requests answered
// by the request's decider, all under the round's time limit.
Expected<RoundCliTurn> run_round_cli_turn(const RoundCliRequest& request);

}  // namespace quarrow::automation
