#pragma once
// What a message keeps of its tools' output (a command's output, a change's
// diff, a tool's result), as a reply's text is kept within its bound: a
// command that prints megabytes every turn must fill neither the store nor
// the page. An output past its bound keeps its start and its end, each cut
// at a line, and a line between them that says how much was left out and
// that the whole output stays in the CLI's own log. Cutting what was cut
// changes nothing.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "chat/chat_message_block.hpp"

namespace quarrow::chat {

// One block's output.
inline constexpr std::size_t kToolOutputBytes = std::size_t{64} * 1024;
// All the outputs of one message; past it each further output keeps the
// smaller bound below.
inline constexpr std::size_t kToolOutputListBytes = std::size_t{1} << 20;
inline constexpr std::size_t kToolOutputTailBytes = std::size_t{4} * 1024;

// `text` itself when within `bound`, else its start and end with the line
// between them, within `bound` in all.
std::string tool_output_within(std::string_view text, std::size_t bound);

// Whether every output of the list is within its bound.
bool tool_outputs_within_bound(const std::vector<ChatMessageBlock>& blocks);

// Cuts each output of the list that is past its bound; true when it cut any.
bool keep_tool_outputs_within_bound(std::vector<ChatMessageBlock>& blocks);

}  // namespace quarrow::chat
