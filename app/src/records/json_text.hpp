#pragma once
// Strict one-pass JSON text reader with the reader messages every record uses,
// and the compact / pretty writer. Records are read straight from text (no value
// tree) or from an already parsed nlohmann::json.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/json_fwd.hpp"

namespace quarrow::records {

// Thrown inside the kit only; the public entry points turn it into Expected.
struct ReadFailure {
  std::string message;
  bool positioned = false;
};

[[noreturn]] void fail_data(std::string message);

// What a type message says was found: `string "x"`, `integer `5``, `map`, ...
std::string describe_found(const Json& value);
std::string describe_string(std::string_view text);
std::string describe_float(double value);
[[noreturn]] void fail_invalid_type(const std::string& found, std::string_view expected);
[[noreturn]] void fail_invalid_value(const std::string& found, std::string_view expected);
[[noreturn]] void fail_invalid_length(std::size_t length, std::string_view expected);

struct Number {
  enum Kind { Unsigned, Signed, Float } kind = Unsigned;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
  std::string describe() const;
};

class TextReader {
 public:
  static constexpr int kDepthBudget = 128;

  explicit TextReader(std::string_view text) : text_(text) {}

  // Next byte after white space (space, tab, LF, CR), or -1 at the end.
  int peek_skip_ws() {
    while (pos_ < text_.size()) {
      unsigned char c = static_cast<unsigned char>(text_[pos_]);
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++pos_;
        continue;
      }
      return c;
    }
    return -1;
  }
  int peek() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; }
  void bump() { ++pos_; }
  std::size_t index() const { return pos_; }
  std::string_view text() const { return text_; }

  // Position after the consumed bytes, or of the next byte ("peek").
  [[noreturn]] void fail(std::string message) const;
  [[noreturn]] void fail_peek(std::string message) const;
  // Adds the reader's current position to a failure that has none yet.
  void stamp(ReadFailure& failure) const;
  std::string position_text(std::size_t index) const;

  void enter() {
    if (--depth_ == 0) fail_peek("recursion limit exceeded");
  }
  void leave() { ++depth_; }

  // After the opening quote has been consumed. The view stays valid until the
  // next string is read.
  std::string_view parse_string_body();
  Number parse_number();
  void parse_ident(std::string_view rest);

  // Reads one whole value of any kind (last repeated key wins in objects).
  Json parse_value();
  // Reads and checks one value without building it.
  void skip_value();
  // For a value of the wrong kind: consumes a scalar (a container is left in
  // place) and fails with the type message naming `expected`.
  [[noreturn]] void fail_found(std::string_view expected);
  // Trailing text after the document's value.
  void finish();

  // List steps shared by every sequence reader: call before each element;
  // false when the closing bracket is next (not consumed).
  bool next_element(bool& first);
  // Object steps: reads the next key; false at "}" (not consumed). The colon
  // is read separately, so a key can be refused before its value.
  bool next_key(bool& first, std::string_view& key);
  void parse_colon();
  // After a record or list visitor finished: the closing bracket.
  void end_seq();
  void end_map();

 private:
  void append_utf8(std::uint32_t cp);
  std::uint32_t parse_hex4();

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = kDepthBudget;
  std::string scratch_;
};

// Parses a whole JSON document into a free value with the reader's messages.
// Every JSON from outside is read here: an escaped UTF-16 half without its
// partner reads as U+FFFD, a pair as its character.
Json parse_json_document(std::string_view text);

// The text with each escaped UTF-16 half that has no partner written as
// "\ufffd", for readers of their own (simdjson) that refuse such halves;
// nothing when the text has none.
std::optional<std::string> mend_surrogate_escapes(std::string_view text);

// Escaped UTF-16 halves without partners at the edges of the strings of a
// JSON text, as a CLI leaves them when it streams a character cut between two
// pieces: the last high half that ends a string, the first low half that
// starts one. The reader gives each as U+FFFD; a joiner of the pieces can
// put the character back.
struct EdgeHalves {
  std::optional<std::uint32_t> high_at_end;
  std::optional<std::uint32_t> low_at_start;
};
EdgeHalves lone_halves_at_string_edges(std::string_view text);

// Appends the UTF-8 form of a code point.
void append_code_point(std::string& out, std::uint32_t cp);

class JsonWriter {
 public:
  explicit JsonWriter(bool pretty) : pretty_(pretty) {}

  bool pretty() const { return pretty_; }

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  void key(std::string_view k);
  void string(std::string_view s);
  void boolean(bool b);
  void null();
  void integer(std::int64_t v);
  void unsigned_integer(std::uint64_t v);
  void floating(double v);
  void value(const Json& v);
  // Raw already formatted compact JSON (only valid in compact mode).
  void raw(std::string_view json);

  std::string& out() { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void open(char c);
  void close(char c);
  void newline_indent();

  bool pretty_;
  bool after_key_ = false;
  std::vector<bool> has_items_;
  std::string out_;
};

void append_json_string(std::string& out, std::string_view s);
// The escaped characters of a string without its quotes.
void append_json_string_body(std::string& out, std::string_view s);
// The bytes append_json_string writes for a string, quotes included.
std::size_t json_string_bytes(std::string_view s);
// Whether a byte is written escaped inside a JSON string.
inline bool json_escaped_byte(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }
// Whether a text is written as it is: ASCII with no byte to escape. Eight
// bytes a step, for the long runs of names and paths an answer is made of.
inline bool plain_json_text(std::string_view s) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  auto has_zero = [&](std::uint64_t w) { return (w - kOnes) & ~w & kHighs; };
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    // A byte below 0x20, a byte from 0x80 up, a quote or a backslash.
    if (((w - kOnes * 0x20) & ~w & kHighs) | (w & kHighs) | has_zero(w ^ (kOnes * '"')) |
        has_zero(w ^ (kOnes * '\\')))
      return false;
  }
  for (; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80 || json_escaped_byte(c)) return false;
  }
  return true;
}
// Well-formed UTF-8: no stray continuation bytes, overlong forms, surrogates
// or code points above U+10FFFF.
bool is_well_formed_utf8(std::string_view text);
std::string format_float(double v);

}  // namespace quarrow::records
