/*
 * Keeps the plan and reasoning blocks of a streaming turn current, and later flattens the turn
 * into bounded plain text. The composer trims the content, turns each block into a paragraph or
 * drops it, and joins them in list order. Standard error is cut first, from its front, because its
 * final size decides how much room the rest gets. The rest is then cut from its end.
 */
#include "runtimes/internal/turn_transcript.hpp"

#include <algorithm>
#include <optional>
#include <type_traits>
#include <utility>

#include "records/record_helpers.hpp"

namespace quarrow::runtimes {

using chat::ChatMessageBlock;

namespace {

using records::trim_unicode_whitespace;

// Updates in place, so the block keeps its position among the others however often its text grows.
// Only the first block of the kind is touched; a blank text returns early and leaves the earlier
// one standing.
template <class Kind>
void upsert_first(BlockList& blocks, std::string_view text) {
  std::string value = trim_unicode_whitespace(text);
  if (value.empty()) return;
  for (auto& block : blocks) {
    if (auto* existing = block.get_if<Kind>()) {
      existing->text = std::move(value);
      return;
    }
  }
  blocks.push_back(Kind{std::move(value)});
}

// None for a blank text, so that no label stands without a body.
std::optional<std::string> labelled(std::string_view label, std::string_view text) {
  std::string t = trim_unicode_whitespace(text);
  if (t.empty()) return std::nullopt;
  return std::string(label) + t;
}

std::optional<std::string> block_paragraph(const ChatMessageBlock& block, const std::string& content) {
  using B = ChatMessageBlock;
  // The branches are chosen at compile time because each reads members that only its own block
  // type has. The stated return type lets them return a string or nothing alike.
  return std::visit(
      [&](const auto& b) -> std::optional<std::string> {
        using T = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<T, B::Text>) {
          std::string t = trim_unicode_whitespace(b.text);
          // `content` comes in already trimmed, so a reply that differs from its text block only
          // in outer whitespace still counts as a repeat.
          if (t.empty() || t == content) return std::nullopt;
          return t;
        } else if constexpr (std::is_same_v<T, B::Reasoning>) {
          return labelled("Reasoning:\n", b.text);
        } else if constexpr (std::is_same_v<T, B::Plan>) {
          return labelled("Plan:\n", b.text);
        } else if constexpr (std::is_same_v<T, B::Command>) {
          std::string out = "Command:\n" + trim_unicode_whitespace(b.command);
          records::append_trimmed(out, "\n\n", b.output);
          return out;
        } else if constexpr (std::is_same_v<T, B::FileChange>) {
          std::string out = "File change: " + b.path;
          records::append_trimmed(out, "\n", b.diff);
          return out;
        } else if constexpr (std::is_same_v<T, B::Tool>) {
          std::string out = "Tool: " + b.tool;
          records::append_trimmed(out, "\nSource: ", b.source);
          records::append_trimmed(out, "\n\n", b.summary);
          return out;
        } else if constexpr (std::is_same_v<T, B::Subagent>) {
          return "Subagent: " + trim_unicode_whitespace(b.label) +
                 "\nStatus: " + trim_unicode_whitespace(b.status) + "\n\n" +
                 trim_unicode_whitespace(b.description);
        } else if constexpr (std::is_same_v<T, B::ApprovalRequest>) {
          // The tool's name stands in when the request has no title.
          std::string out = "Approval request: " + b.title.value_or(b.tool_name);
          records::append_trimmed(out, "\n", b.summary);
          if (b.state) out += "\nState: " + *b.state;
          return out;
        } else {
          // Orchestration, route, goal, status and image blocks have the chat
          // model's own plain-text form.
          return chat::chat_message_block_plain_text(block);
        }
      },
      block.value);
}

// The first `limit` bytes of `text`, ending on a character boundary.
std::string text_start(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  // `text[end]` is the first byte dropped; while it continues a character, the cut moves back. For
  // "aé" (61 C3 A9) and limit 2 it moves from 2 to 1 and leaves "a".
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

// The last `limit` bytes of `text`, starting on a character boundary.
std::string text_end(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  // Moves forward instead, so the result never exceeds the limit: "aé" with limit 1 starts at the
  // continuation byte A9, skips it and gives an empty text.
  std::size_t start = text.size() - limit;
  while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
  return std::string(text.substr(start));
}

}  // namespace

void upsert_plan_block(BlockList& blocks, std::string_view text) {
  upsert_first<ChatMessageBlock::Plan>(blocks, text);
}

void upsert_reasoning_block(BlockList& blocks, std::string_view text) {
  upsert_first<ChatMessageBlock::Reasoning>(blocks, text);
}

std::string compose_raw_content(std::string_view content, const BlockList& blocks,
                                std::string_view stderr_text) {
  std::string final_content = trim_unicode_whitespace(content);
  std::vector<std::string> paragraphs;
  if (!final_content.empty()) paragraphs.push_back(final_content);
  for (const auto& block : blocks) {
    if (auto paragraph = block_paragraph(block, final_content)) paragraphs.push_back(std::move(*paragraph));
  }
  std::string out;
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    if (i > 0) out += "\n\n";
    out += paragraphs[i];
  }
  std::string err;
  if (auto labelled_err =
          labelled("stderr:\n", text_end(trim_unicode_whitespace(stderr_text), kRawStderrBytes)))
    err = std::move(*labelled_err);
  // The 2 is the blank line before the stderr. Its label takes 8 bytes and its text at most 8192,
  // so at least 65536 - 8200 - 2 = 57334 bytes remain and the subtraction cannot wrap.
  out = bounded_raw_output(std::move(out), kRawOutputBytes - err.size() - (err.empty() ? 0 : 2));
  if (!err.empty()) out += (out.empty() ? "" : "\n\n") + err;
  return out;
}

std::string bounded_raw_output(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // Built before the cut, so the byte count is that of the full text passed in.
  const std::string cut = "\n\n[原始输出在 " + std::to_string(kRawOutputBytes / 1024) + " KB 处截断：共 " +
                          std::to_string(text.size()) + " 字节。]";
  // The cut's own length comes out of the limit. `min` keeps the unsigned subtraction from
  // wrapping when the limit is shorter than the cut, which then stands alone.
  return text_start(text, limit - std::min(limit, cut.size())) + cut;
}

}  // namespace quarrow::runtimes
