#pragma once
// A Codex thread goal (the app-server's goal object) as the chat shows it: a
// goal block, and a plain-text summary with the /goal commands that apply.
// The status labels are the chat model's (`chat::codex_goal_status_label`).

#include <cstdint>
#include <string>
#include <vector>

#include "chat/chat_message_block.hpp"
#include "records/json_text.hpp"

namespace quarrow::runtimes {

// One goal block built from the goal object (null gives status "unknown").
std::vector<chat::ChatMessageBlock> goal_block_from_json(const records::Json& goal);
// One goal block carrying only a status derived from the message, and the message.
std::vector<chat::ChatMessageBlock> goal_status_block(std::string message);

// Status, objective, elapsed time and tokens (for a running goal) and the
// commands line, joined by "\n".
std::string format_goal_summary(const records::Json& goal);

// 999, 1.5K, 2.0M (one decimal from a thousand on).
std::string format_token_count(std::int64_t count);

}  // namespace quarrow::runtimes
