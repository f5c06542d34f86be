#include "turns/reply_progress.hpp"

#include <algorithm>
#include <cstring>

#include "chat/cli_text.hpp"
#include "storage/message_store.hpp"

namespace quarrow::turns {

namespace {

// The store's answer when it holds less of the text than a write keeps.
constexpr std::string_view kNotAsStored = "send the whole text";

// Just after the text's last line break, or 0.
std::size_t after_last_line_break(std::string_view text) {
  const auto at = text.rfind('\n');
  return at == std::string_view::npos ? 0 : at + 1;
}

// The bytes two texts share at their start, never ending inside a character.
std::size_t shared_bytes(std::string_view a, std::string_view b) {
  const std::size_t limit = std::min(a.size(), b.size());
  std::size_t at = 0;
  while (at + 8 <= limit && std::memcmp(a.data() + at, b.data() + at, 8) == 0) at += 8;
  while (at < limit && a[at] == b[at]) ++at;
  while (at > 0 && at < b.size() && (static_cast<unsigned char>(b[at]) & 0xC0) == 0x80) --at;
  return at;
}

// The shown text of `raw`, without the white space at its end.
std::string shown_trimmed(std::string text) {
  text.resize(chat::js_trim_end(text).size());
  return text;
}

}  // namespace

void ReplyProgress::take(const process::TurnStream& stream) {
  whole_ = !stored_ || stream.text_replaced != text_replaced_ || stream.text.size() < raw_bytes_;
  const std::string_view text = stream.text;
  taken_.assign(whole_ ? text : text.substr(line_at_));
  taken_replaced_ = stream.text_replaced;
  blocks_taken_ = stream.blocks && (!stored_ || stream.blocks_set != blocks_set_);
  blocks_ = blocks_taken_ ? stream.blocks : std::nullopt;
  taken_blocks_set_ = stream.blocks_set;
}

Status ReplyProgress::write(const storage::TerminalStorage& storage, const std::string& updated_at) {
  storage::MessageStreamAppendRequest request;
  request.terminal_tab_id = terminal_tab_id_;
  request.message_id = message_id_;
  request.content_format = "plain";
  request.keep_blocks = !blocks_taken_;
  request.blocks = blocks_;
  request.updated_at = updated_at;

  // What the store holds after this write.
  std::size_t line_at = line_at_;
  std::uint64_t head_units = head_units_;
  std::string head_white = head_white_;
  std::string beyond;
  const std::string_view taken = taken_;
  if (whole_) {
    request.raw_append = taken_;
    request.content_append = chat::normalize_cli_text(taken);
    line_at = after_last_line_break(taken);
    const std::string head = chat::strip_cli_text(taken.substr(0, line_at));
    const std::string_view trimmed = chat::js_trim_end(head);
    head_units = chat::utf16_length(trimmed);
    head_white = head.substr(trimmed.size());
    beyond = request.content_append.substr(trimmed.size());
  } else {
    // The stored shown text is the head's (without its white end), then `beyond_`.
    request.raw_from = raw_units_;
    request.raw_append = taken.substr(raw_bytes_ - line_at_);
    const std::string shown = shown_trimmed(head_white_ + chat::strip_cli_text(taken));
    const std::size_t common = shared_bytes(beyond_, shown);
    request.content_from = head_units_ + chat::utf16_length(std::string_view(beyond_).substr(0, common));
    request.content_append = shown.substr(common);
    // The head grows to the new last line break.
    const std::size_t next = after_last_line_break(taken);
    beyond = shown;
    if (next > 0) {
      const std::string part = chat::strip_cli_text(taken.substr(0, next));
      const std::string_view trimmed = chat::js_trim_end(part);
      if (trimmed.empty()) {
        head_white += part;
      } else {
        head_units += chat::utf16_length(head_white) + chat::utf16_length(trimmed);
        head_white = part.substr(trimmed.size());
      }
      line_at += next;
      beyond = shown_trimmed(head_white + chat::strip_cli_text(taken.substr(next)));
    }
  }

  auto written = storage::append_chat_message_stream(storage, request);
  refused_ = !written.ok() && !whole_ && written.error().find(kNotAsStored) != std::string::npos;
  stored_ = written.ok();
  if (!stored_) return written;
  raw_units_ = whole_ ? chat::utf16_length(taken) : raw_units_ + chat::utf16_length(request.raw_append);
  raw_bytes_ = whole_ ? taken.size() : line_at_ + taken.size();
  line_at_ = line_at;
  head_units_ = head_units;
  head_white_ = std::move(head_white);
  beyond_ = std::move(beyond);
  text_replaced_ = taken_replaced_;
  blocks_set_ = taken_blocks_set_;
  return written;
}

}  // namespace quarrow::turns
