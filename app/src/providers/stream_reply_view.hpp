#pragma once
// The whole-text fields of the "api-chat-stream" events of one reply, kept up
// to date as the reply grows. Every event carries the split of the whole text
// so far; splitting and escaping it again for each event would cost the square
// of the reply's length, so this view keeps the split, the formats and the
// escaped texts and only works on what changed. Its events are byte for byte
// what split_think_content of compose_reply_text gives.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "providers/api_chat_records.hpp"

namespace quarrow::providers {

// A text beside its JSON-escaped form, cut back or grown at its end.
class EscapedText {
 public:
  void reserve(std::size_t size);
  void append(std::string_view s);
  void truncate(std::size_t size);
  const std::string& text() const { return text_; }
  std::size_t size() const { return text_.size(); }
  // The escaped form of text()[begin, end).
  std::string_view escaped(std::size_t begin, std::size_t end) const;

 private:
  std::size_t escaped_offset(std::size_t pos) const;

  std::string text_;
  std::string escaped_;
  // Each escaped byte's position and the extra bytes escaping added up to it.
  std::vector<std::pair<std::size_t, std::size_t>> marks_;
};

// Where a text's trimmed part lies, as bytes are appended to it.
struct TrimBounds {
  static constexpr std::size_t npos = std::string::npos;
  std::size_t first = npos;  // the first byte that is not white space
  std::size_t last_end = 0;  // just after the last one

  bool empty() const { return first == npos; }
  // `piece` was appended at `offset`.
  void feed(std::size_t offset, std::string_view piece);
  // Only text[0, size) is kept.
  void truncate(std::string_view text, std::size_t size);
};

// detect_content_format of a text that grows at its end, for text whose line
// breaks are all "\n".
class FormatScan {
 public:
  void feed(std::string_view piece);
  std::string_view format() const;

 private:
  struct Counts {
    std::size_t lines = 0;
    std::size_t log_like = 0;
    std::size_t wide = 0;
    bool markdown = false;
    void add(const Counts& other);
  };
  // The line being read, measured as it arrives.
  struct Line {
    std::size_t size = 0;
    std::size_t first = TrimBounds::npos;
    std::size_t last_end = 0;
    std::size_t dot_space = TrimBounds::npos;
    std::size_t double_space = TrimBounds::npos;
    std::string head;  // the first bytes from `first`
    char previous = '\0';
    void feed(std::string_view piece);
    // The line as a middle line of the text, or as its last (cut at last_end).
    Counts counts(bool last) const;
  };
  void end_line();

  bool begun_ = false;
  bool fence_ = false;
  std::string tail_;  // the last two bytes, for a fence split between pieces
  Counts settled_;
  // The last finished line with text in it, either way it may end up.
  bool has_text_line_ = false;
  Counts text_line_middle_;
  Counts text_line_last_;
  // Blank lines after it, which count only once more text follows.
  std::size_t blank_lines_ = 0;
  std::size_t wide_blank_lines_ = 0;
  Line line_;
};

class StreamReplyView {
 public:
  // Room the texts take at once, so that a growing reply is not copied to a
  // larger buffer again and again while events go out.
  static constexpr std::size_t kInitialRoom = 64 * 1024;

  StreamReplyView();
  // Brings the view up to the accumulators, which only ever grow.
  void sync(std::string_view content, std::string_view reasoning);
  // The event with its rawContent, content, contentFormat and blocks filled
  // from the text so far, written as compact JSON.
  std::string write_event(ApiChatStreamEventView event) const;

 private:
  struct Segment {
    std::size_t start = 0;  // just after the tag that opened it
    std::size_t close = TrimBounds::npos;
    bool reasoning = false;
    TrimBounds bounds;
    FormatScan scan;  // of its own text, for a text block
    // The visible text as it stood when this segment began.
    std::size_t visible_start = 0;
    TrimBounds visible_bounds_at_start;
    FormatScan visible_scan_at_start;
  };

  void replace_from(std::size_t keep, std::string_view appended);
  void scan_new_text();
  void feed_segment(Segment& segment, std::size_t begin, std::size_t end);
  void restart_segment(Segment& segment, std::size_t end);
  void open_segment(std::size_t start, bool reasoning);

  // The accumulators with their line breaks made "\n".
  std::string content_;
  std::string reasoning_;
  std::size_t content_seen_ = 0;
  std::size_t reasoning_seen_ = 0;
  bool content_cr_ = false;
  bool reasoning_cr_ = false;
  TrimBounds content_bounds_;
  TrimBounds reasoning_bounds_;
  // What the composed text holds of them.
  bool composed_has_reasoning_ = false;
  bool composed_has_content_ = false;
  std::size_t composed_reasoning_ = 0;
  std::size_t composed_content_ = 0;

  EscapedText composed_;          // compose_reply_text of the accumulators
  std::size_t composed_end_ = 0;  // rawContent: the composed text without trailing white space
  std::vector<Segment> segments_;
  std::size_t scanned_ = 0;
  EscapedText visible_;
  TrimBounds visible_bounds_;
  FormatScan visible_scan_;
};

}  // namespace quarrow::providers
