#pragma once
// The prompt that asks the source CLI of a hand-over for its summary, built
// from what the page carried: the latest exchange, relevant files, compacted
// history, recent turns and working memory, each bounded in bytes.

#include <cstddef>
#include <string>
#include <string_view>

#include "chat/handoff.hpp"

namespace quarrow::turns {

// `text` when it has at most `max_bytes` bytes, else its longest prefix within
// the limit that ends on a character boundary, followed by "...".
std::string cut_text(std::string_view text, std::size_t max_bytes);

std::string compose_handoff_prompt(const chat::CliHandoffRequest& request);

}  // namespace quarrow::turns
