/*
 * Prepares the way on after a refused resume: the recent turns are written into the new prompt as
 * plain text, and the refusal goes into a warning block.
 */
#include "runtimes/lost_session.hpp"

#include "records/record_helpers.hpp"

namespace quarrow::runtimes {

namespace {

std::string with_recent_turns(const std::string& prompt, const std::vector<chat::ChatContextTurn>& turns) {
  // Without turns the prompt goes out unchanged, with no word of an earlier session.
  if (turns.empty()) return prompt;
  std::string text =
      "The earlier session of this conversation could not be resumed; these were its recent turns.\n"
      "--- Recent turns ---";
  for (const auto& turn : turns)
    text += "\n\nUser: " + turn.user_prompt + "\nAssistant: " + turn.assistant_reply;
  // The closing line separates the old turns from the prompt to be answered now.
  return text + "\n--- End of recent turns ---\n\n" + prompt;
}

}  // namespace

FreshSession fresh_session_after(std::string_view cli_name, std::string_view refusal,
                                 const std::string& prompt, const std::vector<chat::ChatContextTurn>& turns) {
  // Trimmed because it is set inside parentheses in the middle of a sentence.
  const std::string why = records::trim_unicode_whitespace(refusal);
  return FreshSession{
      with_recent_turns(prompt, turns),
      chat::ChatMessageBlock::Status{"warning", std::string(cli_name) + " 无法恢复这个对话之前的会话（" +
                                                    why + "），本轮已开始新的会话。"}};
}

}  // namespace quarrow::runtimes
