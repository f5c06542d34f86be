#include "records/text_cut.hpp"

#include "records/json_text.hpp"

namespace quarrow::records {

std::string cut_note(std::size_t kept, std::size_t cut) {
  return "[内容在第 " + std::to_string(kept) + " 个字符后截断，其后 " + std::to_string(cut) +
         " 个字符未显示。]";
}

namespace {

bool starts_character(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

}  // namespace

std::size_t character_count(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) n += starts_character(c) ? 1 : 0;
  return n;
}

std::size_t cut_point(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text.size();
  std::size_t end = max_bytes;
  while (end > 0 && !starts_character(text[end])) --end;
  const auto line_end = text.substr(0, end).rfind('\n');
  if (line_end != std::string_view::npos && (line_end + 1) * 2 >= end) return line_end + 1;
  return end;
}

CutText cut_text_at_line(std::string_view text, std::size_t max_chars) {
  // The byte where the character after the first `max_chars` begins.
  std::size_t limit = 0;
  for (std::size_t chars = 0; limit < text.size(); ++limit) {
    if (!starts_character(text[limit])) continue;
    if (chars == max_chars) break;
    ++chars;
  }
  if (limit >= text.size()) return CutText{std::string(text), 0};
  const std::size_t end = cut_point(text, limit);
  const std::string_view kept = text.substr(0, end);
  const std::size_t kept_chars = character_count(kept);
  const std::size_t cut_chars = character_count(text.substr(end));
  std::string out(kept);
  if (!kept.empty() && kept.back() != '\n') out += '\n';
  out += cut_note(kept_chars, cut_chars);
  return CutText{std::move(out), cut_chars};
}

void JsonStringCutter::add(char c) {
  // The notes come on top of the bound, so a text of a few long strings fits.
  if (out_.size() - note_bytes_ >= max_bytes_) {
    overflowed_ = cut_ = true;
    return;
  }
  out_ += c;
}

void JsonStringCutter::open_string() {
  in_string_ = true;
  in_key_ = key_next_;
  key_next_ = false;
  escaped_ = false;
  unicode_digits_ = 0;
  string_start_ = out_.size();
  kept_chars_ = 0;
  line_end_ = 0;
  chars_at_line_end_ = 0;
  cutting_ = false;
  cut_chars_ = 0;
}

void JsonStringCutter::close_string() {
  in_string_ = false;
  if (!cutting_ || overflowed_) return;
  // Back to the last line end, unless that would give up most of what was
  // kept; the note then has a line of its own.
  const bool at_line_end = line_end_ > string_start_ && chars_at_line_end_ * 2 >= kept_chars_;
  if (at_line_end) {
    cut_chars_ += kept_chars_ - chars_at_line_end_;
    kept_chars_ = chars_at_line_end_;
    out_.resize(line_end_);
  }
  JsonWriter writer(false);
  writer.string((at_line_end ? "" : "\n") + cut_note(kept_chars_, cut_chars_));
  const std::string note = writer.take();
  // The note without its quotes: the string's own closing quote follows.
  out_.append(note, 1, note.size() - 2);
  note_bytes_ += note.size() - 2;
}

void JsonStringCutter::feed(std::string_view piece) {
  for (const char c : piece) {
    if (overflowed_) return;
    if (!in_string_) {
      add(c);
      if (c == '"') {
        open_string();
      } else if (c == '{' || c == '[') {
        containers_ += c;
        key_next_ = c == '{';
      } else if (c == '}' || c == ']') {
        if (!containers_.empty()) containers_.pop_back();
        key_next_ = false;
      } else if (c == ',') {
        key_next_ = !containers_.empty() && containers_.back() == '{';
      } else if (c == ':') {
        key_next_ = false;
      }
      continue;
    }
    if (escaped_) {
      escaped_ = false;
      if (c == 'u') unicode_digits_ = 4;
      if (!cutting_) {
        out_ += c;
        if (c == 'n') {
          line_end_ = out_.size();
          chars_at_line_end_ = kept_chars_;
        }
      }
      continue;
    }
    if (unicode_digits_ > 0) {
      --unicode_digits_;
      if (!cutting_) out_ += c;
      continue;
    }
    if (c == '"') {
      close_string();
      add(c);
      continue;
    }
    // A character (or an escape) starts here: past the bound it is counted, not kept.
    const bool starts = c == '\\' || starts_character(c);
    if (starts && !cutting_ && !in_key_ && out_.size() - string_start_ >= max_string_) {
      cutting_ = cut_ = true;
    }
    if (starts) ++(cutting_ ? cut_chars_ : kept_chars_);
    if (c == '\\') escaped_ = true;
    if (!cutting_) add(c);
  }
}

}  // namespace quarrow::records
