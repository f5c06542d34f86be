#pragma once
// The one place a chat turn meets its CLI's runtime: which driver runs the
// turn, and the CLI's words for rebuilding the session of a failed turn.

#include <optional>
#include <string>

#include "runtimes/cli_turn.hpp"
#include "turns/chat_turn_job.hpp"

namespace quarrow::turns {

// Runs the turn with the runtime of `job.cli_id` on the calling thread; blocks
// until the turn ended.
runtimes::CliTurnOutcome run_chat_turn_runtime(const ChatTurnJob& job);

// The permission (sandbox, approval) mode a failed turn's session records.
std::string failed_turn_permission_mode(const ChatTurnJob& job);

// The Codex "/goal" worker's body: runs the goal command and sends the one
// final chunk of its message.
void run_codex_goal_command(const CodexGoalJob& job);

}  // namespace quarrow::turns
