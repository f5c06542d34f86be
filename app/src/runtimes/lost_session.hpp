#pragma once
// A tab's CLI session that its CLI cannot resume (its file gone or damaged,
// or the CLI refusing it): the turn goes on in a new session that carries the
// tab's recent turns, and the message says so. Every runtime that resumes a
// session takes this one way on, so no CLI fails every later prompt of the
// tab nor forgets the conversation without a word.

#include <string>
#include <string_view>
#include <vector>

#include "chat/chat_message_block.hpp"
#include "chat/chat_requests.hpp"

namespace quarrow::runtimes {

struct FreshSession {
  // The prompt for the new session: the recent turns, then the prompt.
  std::string prompt;
  // The warning the message shows, with the CLI's own words for the refusal.
  chat::ChatMessageBlock notice;
};

// `cli_name` as the page names the CLI ("Codex"), `refusal` the CLI's words.
FreshSession fresh_session_after(std::string_view cli_name, std::string_view refusal,
                                 const std::string& prompt, const std::vector<chat::ChatContextTurn>& turns);

}  // namespace quarrow::runtimes
