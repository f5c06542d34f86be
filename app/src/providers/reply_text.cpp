/*
 * Joins a model's reasoning and answer into one text with think markers, splits such a text back
 * into blocks, and guesses whether a text is Markdown, log output or plain. Splitting keeps two
 * results side by side: the ordered blocks, and the visible text with the reasoning taken out. The
 * format is guessed for each text block and once more for the whole visible text, so the two can
 * differ.
 */
#include "providers/reply_text.hpp"

#include <array>

#include "chat/cli_text.hpp"
#include "records/record_helpers.hpp"

namespace quarrow::providers {

namespace {

using records::trim_unicode_whitespace_end;
using records::trim_unicode_whitespace_start;
using records::trim_unicode_whitespace_view;

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

void add_text_block(std::vector<chat::ChatMessageBlock>& blocks, std::string_view text) {
  const std::string_view t = trim_unicode_whitespace_view(text);
  if (!t.empty())
    blocks.emplace_back(chat::ChatMessageBlock::Text{std::string(t), std::string(detect_content_format(t))});
}

void add_reasoning_block(std::vector<chat::ChatMessageBlock>& blocks, std::string_view text) {
  const std::string_view t = trim_unicode_whitespace_view(text);
  if (!t.empty()) blocks.emplace_back(chat::ChatMessageBlock::Reasoning{std::string(t)});
}

}  // namespace

bool markdown_line(std::string_view stripped, bool has_dot_space) {
  if (stripped.empty()) return false;
  for (std::string_view p : {"#", "> ", "- ", "* ", "|"})
    if (starts_with(stripped, p)) return true;
  // The ". " may stand anywhere in the line: "1. Open" counts, and so does "3 of them failed.
  // Retry".
  return stripped[0] >= '0' && stripped[0] <= '9' && has_dot_space;
}

bool log_like_line(std::string_view stripped) {
  static constexpr std::array<std::string_view, 10> kPrefixes = {
      "$", ">", "error:", "warning:", "usage:", "diff --git", "@@", "--- ", "+++ ", "at "};
  if (stripped.empty()) return false;
  for (std::string_view p : kPrefixes)
    if (starts_with(stripped, p)) return true;
  return false;
}

std::string compose_reply_text(std::string_view content, std::string_view reasoning) {
  const std::string_view r = trim_unicode_whitespace_view(reasoning);
  // Blank reasoning returns the content untouched, with neither markers nor trimming.
  if (r.empty()) return std::string(content);
  std::string out;
  out.reserve(content.size() + r.size() + 20);
  out.append(kThinkOpen).append("\n").append(r).append("\n").append(kThinkClose);
  if (!trim_unicode_whitespace_view(content).empty()) out.append("\n\n").append(content);
  return out;
}

ThinkSplit split_think_content(std::string_view text) {
  ThinkSplit split;
  split.raw_content = std::string(trim_unicode_whitespace_end(chat::normalize_line_breaks(text)));
  // A view into the stored string, which must therefore not change while the loop runs.
  const std::string_view raw = split.raw_content;
  std::string visible;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t open = raw.find(kThinkOpen, pos);
    if (open == std::string_view::npos) {
      visible.append(raw.substr(pos));
      add_text_block(split.blocks, raw.substr(pos));
      break;
    }
    // Visible pieces are joined with nothing between them: "a", a thought, then "b" give the
    // content "ab" but three blocks.
    visible.append(raw.substr(pos, open - pos));
    add_text_block(split.blocks, raw.substr(pos, open - pos));
    const std::size_t inner = open + kThinkOpen.size();
    const std::size_t close = raw.find(kThinkClose, inner);
    if (close == std::string_view::npos) {
      // An opening marker without its closing one, as in a reply cut off midway, makes the rest
      // reasoning and keeps it out of the visible text.
      add_reasoning_block(split.blocks, raw.substr(inner));
      break;
    }
    add_reasoning_block(split.blocks, raw.substr(inner, close - inner));
    pos = close + kThinkClose.size();
  }
  split.content = std::string(trim_unicode_whitespace_view(visible));
  split.content_format = std::string(detect_content_format(split.content));
  return split;
}

std::string_view detect_content_format(std::string_view text) {
  const std::string_view t = trim_unicode_whitespace_view(text);
  if (t.empty()) return kPlainFormat;
  if (t.find("```") != std::string_view::npos) return kMarkdownFormat;
  std::size_t lines = 0;
  std::size_t log_like = 0;
  std::size_t wide = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = t.find('\n', start);
    std::string_view line =
        t.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view stripped = trim_unicode_whitespace_start(line);
    // One such line decides at once, whatever the log counts so far: "> x" is Markdown, while ">x"
    // counts as log-like.
    if (markdown_line(stripped, stripped.find(". ") != std::string_view::npos)) return kMarkdownFormat;
    ++lines;
    if (log_like_line(stripped)) ++log_like;
    // Tested on the unstripped line, so an indent of two blanks is enough to count as wide.
    if (line.size() > kWideLineBytes || line.find("  ") != std::string_view::npos) ++wide;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // Shares of 28 and 55 percent in whole numbers. Of 10 lines, 3 log-like ones (300 >= 280) or 6
  // wide ones (600 >= 550) are enough; 2 and 5 are not. Below five lines the answer is plain.
  if (lines >= 5 && (100 * log_like >= 28 * lines || 100 * wide >= 55 * lines)) return kLogFormat;
  return kPlainFormat;
}

}  // namespace quarrow::providers
