#pragma once
// The prompt that asks the source CLI of a hand-over for its summary, built
// from what the page carried: the latest exchange, relevant files, compacted
// history, recent turns and working memory, each bounded in characters.

#include <cstddef>
#include <string>
#include <string_view>

#include "chat/handoff.hpp"

namespace quarrow::turns {

// `text` when it has at most `max_chars` characters, else its start within
// them, at a line end where one is near, and the note of what was cut.
std::string cut_text(std::string_view text, std::size_t max_chars);

std::string compose_handoff_prompt(const chat::CliHandoffRequest& request);

}  // namespace quarrow::turns
