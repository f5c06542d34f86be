#pragma once
// What the page shows of a provider's reply: the reasoning wrapped in think
// tags before the answer, the split of such a text into the visible answer and
// typed blocks, and the format the answer is rendered in.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "chat/chat_message_block.hpp"

namespace quarrow::providers {

inline constexpr std::string_view kMarkdownFormat = "markdown";
inline constexpr std::string_view kLogFormat = "log";
inline constexpr std::string_view kPlainFormat = "plain";

inline constexpr std::string_view kThinkOpen = "<think>";
inline constexpr std::string_view kThinkClose = "</think>";

// The reasoning, trimmed, between think tags ahead of the answer; the answer
// alone when there is no reasoning.
std::string compose_reply_text(std::string_view content, std::string_view reasoning);

struct ThinkSplit {
  std::string raw_content;  // line breaks made "\n", trailing white space removed
  std::string content;      // the text outside think sections, trimmed
  std::string content_format;
  std::vector<chat::ChatMessageBlock> blocks;  // text and reasoning blocks in text order
};

ThinkSplit split_think_content(std::string_view text);

// "markdown", "log" or "plain" for the text, trimmed.
std::string_view detect_content_format(std::string_view text);

// The line rules of detect_content_format, for a line with its leading white
// space removed; only its first ten bytes are looked at.
bool markdown_line(std::string_view stripped, bool has_dot_space);
bool log_like_line(std::string_view stripped);
inline constexpr std::size_t kLineRuleBytes = 10;
// A line longer than this many bytes counts as wide, as does one holding "  ".
inline constexpr std::size_t kWideLineBytes = 88;

}  // namespace quarrow::providers
