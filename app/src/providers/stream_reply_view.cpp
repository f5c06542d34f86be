/*
 * Keeps a growing reply ready to be written as an event without reading all of it again each time.
 * sync takes the full content and reasoning, reads only what is new, and passes replace_from the
 * point from which the composed text changes. That rewinds the state to this point, appends, and
 * has scan_new_text divide the text at think tags into alternating text and reasoning segments.
 * Trim bounds, format counts and a JSON-escaped copy are carried along, so write_event mostly
 * joins finished slices. Between calls the inputs may only grow, since the bytes already seen are
 * known by their number alone.
 */
#include "providers/stream_reply_view.hpp"

#include <algorithm>

#include "providers/reply_text.hpp"
#include "records/json_text.hpp"
#include "records/record_helpers.hpp"

namespace quarrow::providers {

namespace {

using records::trim_unicode_whitespace_end;
using records::trim_unicode_whitespace_start;
constexpr std::size_t npos = TrimBounds::npos;

const std::string kComposedOpen = std::string(kThinkOpen) + "\n";
const std::string kComposedClose = "\n" + std::string(kThinkClose);
constexpr std::string_view kComposedGap = "\n\n";

// A block as the chat model writes it, cut where its (empty) text goes, so
// the events write blocks exactly as the block's own writer does.
struct BlockFrame {
  std::string head;
  std::string tail;
};

BlockFrame block_frame(const chat::ChatMessageBlock& empty_block) {
  const std::string json = records::to_json_compact(empty_block);
  const std::size_t at = json.find("\"\"");
  // The cut falls between the two quotes of the first empty string: {"text":""} would become
  // {"text":" and "}. The block's own text must therefore be the first empty string in its JSON.
  return {json.substr(0, at + 1), json.substr(at + 1)};
}

const BlockFrame& text_frame(std::string_view format) {
  static const BlockFrame plain = block_frame(chat::ChatMessageBlock::Text{"", std::string(kPlainFormat)});
  static const BlockFrame markdown =
      block_frame(chat::ChatMessageBlock::Text{"", std::string(kMarkdownFormat)});
  static const BlockFrame log = block_frame(chat::ChatMessageBlock::Text{"", std::string(kLogFormat)});
  return format == kMarkdownFormat ? markdown : format == kLogFormat ? log : plain;
}

const BlockFrame& reasoning_frame() {
  static const BlockFrame frame = block_frame(chat::ChatMessageBlock::Reasoning{""});
  return frame;
}

// Appends with every "\r\n" and lone "\r" made "\n"; `cr` carries a "\r" that
// ended the previous piece, whose "\n" may start this one.
void append_normalized(std::string& out, bool& cr, TrimBounds& bounds, std::string_view piece) {
  const std::size_t base = out.size();
  if (!cr && piece.find('\r') == std::string_view::npos) {
    out.append(piece);
  } else {
    for (char c : piece) {
      if (cr && c == '\n') {
        cr = false;
        continue;
      }
      // A "\r" is written as "\n" at once and only a "\n" right behind it is dropped, so "a\r"
      // followed by "\nb" gives "a\n" and then "b", with no need to hold bytes back.
      cr = c == '\r';
      out += cr ? '\n' : c;
    }
  }
  // The bounds get the normalized bytes and their offset in out, since dropped bytes make offsets
  // in the source differ.
  bounds.feed(base, std::string_view(out).substr(base));
}

}  // namespace

// ---- EscapedText ----

void EscapedText::reserve(std::size_t size) {
  text_.reserve(size);
  escaped_.reserve(size + size / 8);
}

// Each byte that needs escaping leaves a mark: its position in the text and the extra bytes all
// escapes have added up to and including it. For a"b the escaped copy is a\"b and the mark is (1,
// 1). Unescaped runs between the marks are copied whole.
void EscapedText::append(std::string_view s) {
  const std::size_t base = text_.size();
  text_.append(s);
  std::size_t extra = marks_.empty() ? 0 : marks_.back().second;
  std::size_t run = 0;
  for (std::size_t k = 0; k < s.size(); ++k) {
    if (!records::json_escaped_byte(static_cast<unsigned char>(s[k]))) continue;
    escaped_.append(s.data() + run, k - run);
    const std::size_t before = escaped_.size();
    records::append_json_string_body(escaped_, s.substr(k, 1));
    extra += escaped_.size() - before - 1;
    marks_.emplace_back(base + k, extra);
    run = k + 1;
  }
  escaped_.append(s.data() + run, s.size() - run);
}

std::size_t EscapedText::escaped_offset(std::size_t pos) const {
  auto it = std::lower_bound(marks_.begin(), marks_.end(), pos,
                             [](const auto& mark, std::size_t p) { return mark.first < p; });
  // Only marks before pos shift it. In a"b position 1 stays 1, where the escape begins, and
  // position 2 becomes 3, just behind it.
  return pos + (it == marks_.begin() ? 0 : std::prev(it)->second);
}

void EscapedText::truncate(std::size_t size) {
  if (size >= text_.size()) return;
  escaped_.resize(escaped_offset(size));
  // A mark at the new size belongs to the first byte cut off, so it goes too; left in place it
  // would shift the offsets of text appended later.
  marks_.erase(std::lower_bound(marks_.begin(), marks_.end(), size,
                                [](const auto& mark, std::size_t p) { return mark.first < p; }),
               marks_.end());
  text_.resize(size);
}

std::string_view EscapedText::escaped(std::size_t begin, std::size_t end) const {
  const std::size_t from = escaped_offset(begin);
  // The slice points into escaped_ and holds only until the next append or truncate.
  return std::string_view(escaped_).substr(from, escaped_offset(end) - from);
}

// ---- TrimBounds ----

void TrimBounds::feed(std::size_t offset, std::string_view piece) {
  if (first == npos) {
    const std::string_view rest = trim_unicode_whitespace_start(piece);
    if (rest.empty()) return;
    first = offset + (piece.size() - rest.size());
  }
  // White space at the end of a piece does not move last_end, but text in a later piece moves it
  // past that white space, which is then inside the text. For "  hi " at offset 0 the bounds are 2
  // and 4.
  const std::string_view kept = trim_unicode_whitespace_end(piece);
  if (!kept.empty()) last_end = offset + kept.size();
}

void TrimBounds::truncate(std::string_view text, std::size_t size) {
  if (first == npos) return;
  if (first >= size) {
    *this = TrimBounds{};
  } else if (last_end > size) {
    // The new end may fall behind white space that used to be inside the text, so it is trimmed
    // again. The byte at first is not white space, so the result is not empty.
    last_end = first + trim_unicode_whitespace_end(text.substr(first, size - first)).size();
  }
}

// ---- FormatScan ----

void FormatScan::Counts::add(const Counts& other) {
  lines += other.lines;
  log_like += other.log_like;
  wide += other.wide;
  markdown = markdown || other.markdown;
}

void FormatScan::Line::feed(std::string_view piece) {
  if (piece.empty()) return;
  const std::size_t base = size;
  if (first == npos) {
    const std::string_view rest = trim_unicode_whitespace_start(piece);
    if (!rest.empty()) first = base + (piece.size() - rest.size());
  }
  if (first != npos && head.size() < kLineRuleBytes) {
    // The head starts at the first text byte of the line, which may lie inside this piece; once it
    // has begun, later pieces are taken from their start until it is full.
    const std::size_t from = first > base ? first - base : 0;
    head.append(piece.substr(from, kLineRuleBytes - head.size()));
  }
  auto find_pair = [&](std::size_t& found, std::string_view pair) {
    if (found != npos) return;
    // A pair may be split between two pieces: "1." and then " x" puts ". " at base - 1, which is
    // 1. Only the earliest pair is kept, which is enough for the checks against the line's end in
    // counts.
    if (base > 0 && previous == pair[0] && piece[0] == pair[1]) {
      found = base - 1;
    } else if (const std::size_t at = piece.find(pair); at != std::string_view::npos) {
      found = base + at;
    }
  };
  find_pair(dot_space, ". ");
  find_pair(double_space, "  ");
  const std::string_view kept = trim_unicode_whitespace_end(piece);
  if (!kept.empty()) last_end = base + kept.size();
  previous = piece.back();
  size += piece.size();
}

// The last line of a text loses its trailing white space, a middle line keeps it. "ab  " ends at 4
// as a middle line and is wide for its double space; as the last line it ends at 2 and is not.
FormatScan::Counts FormatScan::Line::counts(bool last) const {
  Counts c;
  c.lines = 1;
  const std::size_t end = last && first != npos ? last_end : size;
  c.wide = end > kWideLineBytes || (double_space != npos && double_space + 2 <= end);
  if (first == npos) return c;
  const std::string_view stripped = std::string_view(head).substr(0, end - first);
  c.markdown = markdown_line(stripped, dot_space != npos && dot_space + 2 <= end);
  c.log_like = log_like_line(stripped);
  return c;
}

// Which line is the last is unknown until more text comes. The newest text line is therefore held
// in both readings, and blank lines after it are held apart; they settle only when another text
// line follows, because at the end they would be trimmed away.
void FormatScan::end_line() {
  if (line_.first != npos) {
    if (has_text_line_) settled_.add(text_line_middle_);
    settled_.lines += blank_lines_;
    settled_.wide += wide_blank_lines_;
    blank_lines_ = 0;
    wide_blank_lines_ = 0;
    text_line_middle_ = line_.counts(false);
    text_line_last_ = line_.counts(true);
    has_text_line_ = true;
  } else {
    ++blank_lines_;
    if (line_.counts(false).wide) ++wide_blank_lines_;
  }
  line_ = Line{};
}

void FormatScan::feed(std::string_view piece) {
  if (!begun_) {
    // The text is trimmed first: white space ahead of it is not a line of it.
    piece = trim_unicode_whitespace_start(piece);
    if (piece.empty()) return;
    begun_ = true;
  }
  if (fence_) return;  // markdown whatever follows
  // A fence may be split between pieces, so the last two bytes read are joined with the first two
  // of this piece. Single backticks arriving one by one are found this way as well.
  const std::string joined = tail_ + std::string(piece.substr(0, 2));
  if (joined.find("```") != std::string::npos || piece.find("```") != std::string_view::npos) {
    fence_ = true;
    return;
  }
  tail_ = piece.size() >= 2 ? std::string(piece.substr(piece.size() - 2)) : (tail_ + std::string(piece));
  if (tail_.size() > 2) tail_.erase(0, tail_.size() - 2);
  std::size_t start = 0;
  for (;;) {
    const std::size_t nl = piece.find('\n', start);
    if (nl == std::string_view::npos) {
      line_.feed(piece.substr(start));
      return;
    }
    line_.feed(piece.substr(start, nl - start));
    end_line();
    start = nl + 1;
  }
}

std::string_view FormatScan::format() const {
  if (!begun_) return kPlainFormat;
  if (fence_) return kMarkdownFormat;
  // Works on a copy, so the format can be asked for at any point and feeding can go on afterwards.
  Counts total = settled_;
  if (line_.first != npos) {
    // The open line ends the text; everything before it is a middle line.
    if (has_text_line_) total.add(text_line_middle_);
    total.lines += blank_lines_;
    total.wide += wide_blank_lines_;
    total.add(line_.counts(true));
  } else if (has_text_line_) {
    total.add(text_line_last_);
  }
  if (total.markdown) return kMarkdownFormat;
  // Whole-number form of at least 28 percent log-like or 55 percent wide lines. Of five lines, two
  // log-like ones suffice (200 >= 140), as do three wide ones (300 >= 275) but not two.
  if (total.lines >= 5 && (100 * total.log_like >= 28 * total.lines || 100 * total.wide >= 55 * total.lines))
    return kLogFormat;
  return kPlainFormat;
}

// ---- StreamReplyView ----

StreamReplyView::StreamReplyView() { segments_.emplace_back(); }

void StreamReplyView::sync(std::string_view content, std::string_view reasoning) {
  if (composed_.text().capacity() < kInitialRoom) {
    for (std::string* text : {&content_, &reasoning_}) text->reserve(kInitialRoom);
    composed_.reserve(kInitialRoom);
    visible_.reserve(kInitialRoom);
  }
  append_normalized(content_, content_cr_, content_bounds_, content.substr(content_seen_));
  content_seen_ = content.size();
  append_normalized(reasoning_, reasoning_cr_, reasoning_bounds_, reasoning.substr(reasoning_seen_));
  reasoning_seen_ = reasoning.size();

  const std::string_view all_content = content_;
  if (reasoning_bounds_.empty()) {
    // No reasoning yet: the composed text is the answer itself.
    replace_from(composed_.size(), all_content.substr(composed_content_));
    composed_content_ = content_.size();
    return;
  }
  // White space at the end of the reasoning stays out until text follows it. After "a " the
  // trimmed length is 1, and when "b" comes the part to add is " b".
  const std::string_view r =
      std::string_view(reasoning_)
          .substr(reasoning_bounds_.first, reasoning_bounds_.last_end - reasoning_bounds_.first);
  const bool has_content = !content_bounds_.empty();
  auto with_answer = [&](std::string text) {
    if (has_content) text.append(kComposedGap).append(all_content);
    return text;
  };
  std::size_t keep = composed_.size();
  std::string appended;
  // Reasoning that starts after the answer has to stand ahead of it, so the whole text is composed
  // anew.
  if (!composed_has_reasoning_) {
    keep = 0;
    appended = with_answer(kComposedOpen + std::string(r) + kComposedClose);
  } else if (r.size() != composed_reasoning_) {
    // The reasoning grew: the text from its old end on is written again.
    keep = kComposedOpen.size() + composed_reasoning_;
    appended = with_answer(std::string(r.substr(composed_reasoning_)) + kComposedClose);
  } else if (has_content && !composed_has_content_) {
    appended = std::string(kComposedGap) + content_;
  } else if (has_content) {
    appended = all_content.substr(composed_content_);
  }
  composed_has_reasoning_ = true;
  composed_reasoning_ = r.size();
  composed_has_content_ = has_content;
  // Zero while the answer is blank, as none of it has been composed; its first text then brings in
  // content_ whole, with the white space ahead of it.
  composed_content_ = has_content ? content_.size() : 0;
  if (keep != composed_.size() || !appended.empty()) replace_from(keep, appended);
}

void StreamReplyView::replace_from(std::size_t keep, std::string_view appended) {
  if (keep < composed_.size()) {
    std::size_t i = segments_.size() - 1;
    while (segments_[i].start > keep) --i;
    // The visible text goes back to where the first dropped text segment found it.
    for (std::size_t j = i + 1; j < segments_.size(); ++j) {
      // A reasoning segment adds nothing to the visible text. The first text segment dropped holds
      // the visible state from before it, which undoes all later ones too.
      if (segments_[j].reasoning) continue;
      visible_.truncate(segments_[j].visible_start);
      visible_bounds_ = segments_[j].visible_bounds_at_start;
      visible_scan_ = segments_[j].visible_scan_at_start;
      break;
    }
    Segment& segment = segments_[i];
    // How far this segment has been read: up to its closing tag, or to the scan position if it is
    // still open. If keep falls inside the tag, reading resumes at the tag's start, as what is
    // left of it may now be plain text.
    const std::size_t fed_end = segment.close != npos ? segment.close : scanned_;
    segments_.resize(i + 1);
    segments_.back().close = npos;
    const std::size_t end = std::min(fed_end, keep);
    if (segments_.back().reasoning) {
      segments_.back().bounds.truncate(composed_.text(), end);
    } else if (end < fed_end) {
      // Bounds can be cut back, but format counts cannot, so a shortened text segment is read
      // again from its start.
      restart_segment(segments_.back(), end);
    }
    scanned_ = end;
    composed_.truncate(keep);
    if (composed_end_ > keep) composed_end_ = trim_unicode_whitespace_end(composed_.text()).size();
  }
  const std::size_t base = composed_.size();
  composed_.append(appended);
  if (const std::string_view kept = trim_unicode_whitespace_end(appended); !kept.empty())
    composed_end_ = base + kept.size();
  scan_new_text();
}

void StreamReplyView::scan_new_text() {
  const std::string& text = composed_.text();
  for (;;) {
    Segment& segment = segments_.back();
    const std::string_view tag = segment.reasoning ? kThinkClose : kThinkOpen;
    // A tag may have begun in bytes already read.
    const std::size_t back = tag.size() - 1;
    // Steps back one byte less than the tag's length, 6 for the opening tag: with 10 bytes scanned
    // the search starts at 4. It stays inside the segment so that bytes of the tag before it are
    // not used again.
    const std::size_t from = std::max(segment.start, scanned_ > back ? scanned_ - back : 0);
    const std::size_t at = text.find(tag, from);
    if (at == std::string::npos) {
      feed_segment(segment, scanned_, text.size());
      scanned_ = text.size();
      return;
    }
    // The tag began in bytes an earlier call took for text, for instance "<thi" at the end of what
    // had come by then. They are taken back out before the segment is closed.
    if (at < scanned_) {
      // Its first bytes went in as the segment's own text.
      if (segment.reasoning) {
        segment.bounds.truncate(text, at);
      } else {
        restart_segment(segment, at);
      }
    } else {
      feed_segment(segment, scanned_, at);
    }
    segment.close = at;
    scanned_ = at + tag.size();
    // Tags alternate, so only the opposite kind is searched for next. This call may move the
    // segments in memory, and the reference must not be used after it.
    open_segment(scanned_, !segment.reasoning);
  }
}

void StreamReplyView::feed_segment(Segment& segment, std::size_t begin, std::size_t end) {
  if (begin >= end) return;
  const std::string_view piece = std::string_view(composed_.text()).substr(begin, end - begin);
  segment.bounds.feed(begin, piece);
  if (segment.reasoning) return;
  segment.scan.feed(piece);
  // The offset is the visible size before the append, so the bounds have to be fed first.
  visible_bounds_.feed(visible_.size(), piece);
  visible_.append(piece);
  visible_scan_.feed(piece);
}

// Valid only for the newest text segment with no text segment behind it, because the visible text
// is cut back to where this one began before its bytes are fed again.
void StreamReplyView::restart_segment(Segment& segment, std::size_t end) {
  visible_.truncate(segment.visible_start);
  visible_bounds_ = segment.visible_bounds_at_start;
  visible_scan_ = segment.visible_scan_at_start;
  segment.bounds = TrimBounds{};
  segment.scan = FormatScan{};
  feed_segment(segment, segment.start, end);
}

void StreamReplyView::open_segment(std::size_t start, bool reasoning) {
  Segment next;
  next.start = start;
  next.reasoning = reasoning;
  // Taken before any byte of the segment is fed; restart_segment and replace_from return to
  // exactly this state.
  next.visible_start = visible_.size();
  next.visible_bounds_at_start = visible_bounds_;
  next.visible_scan_at_start = visible_scan_;
  segments_.push_back(std::move(next));
}

std::string StreamReplyView::write_event(ApiChatStreamEventView event) const {
  // Starts at 0, so only trailing white space is left out here, while content is trimmed at both
  // ends.
  event.raw_content = EscapedJsonText{composed_.escaped(0, composed_end_)};
  event.content = EscapedJsonText{visible_bounds_.empty()
                                      ? std::string_view()
                                      : visible_.escaped(visible_bounds_.first, visible_bounds_.last_end)};
  event.content_format = std::string(visible_scan_.format());
  JsonPieces blocks;
  // Only an estimate for reserving the output; a larger result still fits, at the cost of growing
  // the buffer.
  std::size_t size =
      256 + event.chunk.size() * 2 + event.raw_content->escaped.size() + event.content->escaped.size();
  for (const Segment& segment : segments_) {
    // A segment of white space alone gives no block. A reasoning segment whose closing tag has not
    // come yet is written like a closed one, so the page can show it while it grows.
    if (segment.bounds.empty()) continue;
    const BlockFrame& frame = segment.reasoning ? reasoning_frame() : text_frame(segment.scan.format());
    blocks.pieces.push_back(blocks.pieces.empty() ? "[" : ",");
    blocks.pieces.push_back(frame.head);
    blocks.pieces.push_back(composed_.escaped(segment.bounds.first, segment.bounds.last_end));
    blocks.pieces.push_back(frame.tail);
    // The second piece from the end is the escaped text just added, ahead of the frame's tail; the
    // 1 is for the bracket or comma.
    size += frame.head.size() + frame.tail.size() + blocks.pieces[blocks.pieces.size() - 2].size() + 1;
  }
  if (!blocks.pieces.empty()) {
    blocks.pieces.push_back("]");
    event.blocks = std::move(blocks);
  }
  records::JsonWriter writer(false);
  writer.out().reserve(size);
  records::Codec<ApiChatStreamEventView>::write(writer, event);
  return writer.take();
}

}  // namespace quarrow::providers
