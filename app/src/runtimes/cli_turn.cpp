/*
 * Chooses the error text of a turn that exited non-zero; a missing exit code counts as no failure.
 */
#include "runtimes/cli_turn.hpp"

#include "records/record_helpers.hpp"

namespace quarrow::runtimes {

std::optional<std::string> failed_turn_error(std::optional<std::int32_t> exit_code,
                                             const std::vector<chat::ChatMessageBlock>& blocks,
                                             const std::string& reply) {
  if (!exit_code || *exit_code == 0) return std::nullopt;
  // Searching from the end finds the latest error first; a blank one is passed over for an earlier
  // one with text.
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
    if (const auto* status = it->get_if<chat::ChatMessageBlock::Status>();
        status && status->level == "error" && !records::trim_unicode_whitespace_view(status->text).empty())
      return status->text;
  if (!records::trim_unicode_whitespace_view(reply).empty()) return reply;
  return "The turn ended with exit code " + std::to_string(*exit_code) + ".";
}

}  // namespace quarrow::runtimes
