#pragma once
// The Codex "/goal" prompt language: show, clear, pause and resume a thread
// goal, or set its objective with an optional token budget.

#include <optional>
#include <string_view>

#include "platform/expected.hpp"
#include "turns/chat_turn_job.hpp"

namespace quarrow::turns {

// Nothing for an ordinary prompt; the command, or its error text, for one
// that begins with "/goal" and white space (or ends there).
Expected<std::optional<CodexGoalCommand>> parse_codex_goal_command(std::string_view prompt);

}  // namespace quarrow::turns
