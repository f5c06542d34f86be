#pragma once
// Block-list updates while a turn streams, and the plain-text transcript of a
// finished turn (the message's raw content).

#include <string>
#include <string_view>
#include <vector>

#include "chat/chat_message_block.hpp"

namespace quarrow::runtimes {

using BlockList = std::vector<chat::ChatMessageBlock>;

// Replaces the first plan block with the trimmed text, or appends one; a blank
// text changes nothing.
void upsert_plan_block(BlockList& blocks, std::string_view text);
// The same for the first reasoning block.
void upsert_reasoning_block(BlockList& blocks, std::string_view text);

// What a turn's raw output holds at most: it is stored with every turn of the
// tab and rewritten with each, and the page shows no more of it.
inline constexpr std::size_t kRawOutputBytes = 64 * 1024;
// Of that, the end of the CLI's standard error.
inline constexpr std::size_t kRawStderrBytes = 8 * 1024;

// The final content, then one paragraph per block (a text block equal to the
// content is not repeated), then "stderr:" and the trimmed stderr, joined by
// blank lines. The blocks are only read. Within kRawOutputBytes: the stderr
// keeps its last kRawStderrBytes, the rest its start, and a cut says so.
std::string compose_raw_content(std::string_view content, const BlockList& blocks,
                                std::string_view stderr_text);

// `text` as it is within `limit`, else its start and a cut that says so.
std::string bounded_raw_output(std::string text, std::size_t limit = kRawOutputBytes);

}  // namespace quarrow::runtimes
