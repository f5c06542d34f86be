#pragma once
// The Codex "/goal" worker: runs the goal command on its own thread and ends
// the message as every turn ends.

#include "turns/chat_turn_job.hpp"

namespace quarrow::turns {

void run_codex_goal_command(const CodexGoalJob& job);

}  // namespace quarrow::turns
