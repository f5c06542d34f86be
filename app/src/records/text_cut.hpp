#pragma once
// Where Quarrow cuts outside text it passes on (a reply, a hand-over summary,
// a tool's input): at a boundary of the text's own structure, a line end
// where one is near, never inside a character, and with a note that says
// where it cut and how much it left out.
//
// A JSON text from outside is kept whole but for its long strings, read in
// pieces: a string past its bound keeps its start up to the last line end
// within the bound (an escaped "\n"; else a character), and then the note.
// The text stays JSON, so an event too long to keep whole (a 17 MB tool
// input) is still read: its path, its kind and its id stay as they were.

#include <cstddef>
#include <string>
#include <string_view>

namespace quarrow::records {

// The note that ends a text cut after `kept` characters, `cut` left out;
// on a line of its own.
std::string cut_note(std::size_t kept, std::size_t cut);

// How many characters (UTF-8 lead bytes) the text holds.
std::size_t character_count(std::string_view text);

// The length of the start of `text` to keep within `max_bytes`: through the
// last line end within it when that keeps at least half, else to the last
// character boundary.
std::size_t cut_point(std::string_view text, std::size_t max_bytes);

struct CutText {
  std::string text;           // the start kept, and the note when cut
  std::size_t cut_chars = 0;  // 0: whole
};

// `text` whole when it holds at most `max_chars` characters; else its start
// within them (as cut_point) and the note.
CutText cut_text_at_line(std::string_view text, std::size_t max_chars);

class JsonStringCutter {
 public:
  // `max_string_bytes`: the most of one string's text kept; `max_bytes`: the
  // most of the whole text, its notes aside (past it the text is dropped and
  // is no JSON).
  JsonStringCutter(std::size_t max_string_bytes, std::size_t max_bytes)
      : max_string_(max_string_bytes), max_bytes_(max_bytes) {}

  void feed(std::string_view piece);
  // The text so far; a string still open is left as it stands.
  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }
  // Whether any string was cut (or the whole text dropped past its bound).
  bool cut() const { return cut_; }
  bool overflowed() const { return overflowed_; }

 private:
  void open_string();
  void close_string();
  void add(char c);

  std::size_t max_string_;
  std::size_t max_bytes_;
  std::string out_;
  std::size_t note_bytes_ = 0;
  bool cut_ = false;
  bool overflowed_ = false;

  // The open objects and arrays, and whether an object's next string is a
  // key, which is never cut.
  std::string containers_;
  bool key_next_ = false;
  bool in_string_ = false;
  bool in_key_ = false;
  bool escaped_ = false;
  int unicode_digits_ = 0;  // hex digits of a \u escape still to come
  // The string being read: where its text starts in `out_`, how many
  // characters it kept, where the last line end it kept ends.
  std::size_t string_start_ = 0;
  std::size_t kept_chars_ = 0;
  std::size_t line_end_ = 0;
  std::size_t chars_at_line_end_ = 0;
  bool cutting_ = false;
  std::size_t cut_chars_ = 0;
};

}  // namespace quarrow::records
