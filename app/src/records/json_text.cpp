/*
 * Turns JSON text into values and values into JSON text. TextReader moves one index, pos_, over
 * the input: a parse method looks at the next byte, consumes what it takes, and throws a
 * ReadFailure with line and column at the first fault. Lists and objects are read by calling
 * next_element or next_key in a loop and then closed by end_seq or end_map. JsonWriter appends to
 * one output and uses a stack of open containers to place commas and indentation. Around these
 * stand helpers that word messages, check UTF-8 and mend escaped surrogate halves.
 */
#include "records/json_text.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "platform/utf8_text.hpp"

namespace quarrow::records {

// Thrown without a position, because the code that finds a wrong type or value need not know the
// text; TextReader::stamp can add the place later.
void fail_data(std::string message) { throw ReadFailure{std::move(message), false}; }

std::string describe_string(std::string_view text) {
  std::string out = "string \"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

// Plain decimal with at least one fractional digit, never an exponent.
std::string describe_float(double value) {
  // NaN and the infinities leave first, since their text has no exponent for the split below.
  if (std::isnan(value)) return "floating point `NaN`";
  if (std::isinf(value)) return value > 0 ? "floating point `inf`" : "floating point `-inf`";
  char buf[64];
  // Without a precision, to_chars gives the shortest digits that read back as the same double, so
  // the message shows no rounding noise.
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  bool negative = !sci.empty() && sci[0] == '-';
  if (negative) sci.erase(0, 1);
  auto e = sci.find('e');
  std::string mantissa = sci.substr(0, e);
  int exponent = std::stoi(sci.substr(e + 1));
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits += c;
  // digits = d0 d1 d2 ... with the decimal point after d0, shifted by exponent.
  int point = 1 + exponent;
  // The digits are split at point. 0.00125 is 1.25e-03: digits 125, point -2, so two zeros go in
  // front. 12.5 has point 2 and splits into 12 and 5. 1500 has digits 15 and point 4, so two zeros
  // are added behind.
  std::string whole, frac;
  if (point <= 0) {
    whole = "0";
    frac = std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    whole = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    whole = digits.substr(0, static_cast<std::size_t>(point));
    frac = digits.substr(static_cast<std::size_t>(point));
  }
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  if (frac.empty()) frac = "0";
  return std::string("floating point `") + (negative ? "-" : "") + whole + "." + frac + "`";
}

std::string describe_found(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float:
      return describe_float(value.get<double>());
    case Json::value_t::string:
      return describe_string(value.get_ref<const std::string&>());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "unit value";
  }
}

void fail_invalid_type(const std::string& found, std::string_view expected) {
  fail_data(fmt::format("invalid type: {}, expected {}", found, expected));
}

void fail_invalid_value(const std::string& found, std::string_view expected) {
  fail_data(fmt::format("invalid value: {}, expected {}", found, expected));
}

void fail_invalid_length(std::size_t length, std::string_view expected) {
  fail_data(fmt::format("invalid length {}, expected {}", length, expected));
}

std::string Number::describe() const {
  switch (kind) {
    case Unsigned:
      return fmt::format("integer `{}`", u);
    case Signed:
      return fmt::format("integer `{}`", i);
    default:
      return describe_float(f);
  }
}

std::string TextReader::position_text(std::size_t index) const {
  if (index > text_.size()) index = text_.size();
  std::size_t line = 1;
  std::size_t line_start = 0;
  const char* base = text_.data();
  for (const char* p = base; (p = static_cast<const char*>(std::memchr(
                                  p, '\n', static_cast<std::size_t>(base + index - p)))) != nullptr;) {
    ++line;
    ++p;
    line_start = static_cast<std::size_t>(p - base);
    if (p >= base + index) break;
  }
  return fmt::format(" at line {} column {}", line, index - line_start);
}

// Reports the place after the bytes consumed so far, so callers step past an offending byte before
// they call this.
void TextReader::fail(std::string message) const { throw ReadFailure{message + position_text(pos_), true}; }

// For a byte that was looked at but not consumed: the column counts it as if it had been. In [1 2]
// the 2 at index 3 is reported as column 4. At the end of the text there is no such byte, so the
// position stays there.
void TextReader::fail_peek(std::string message) const {
  throw ReadFailure{message + position_text(pos_ < text_.size() ? pos_ + 1 : text_.size()), true};
}

void TextReader::stamp(ReadFailure& failure) const {
  // A failure stamped more than once keeps its first position, and one thrown by the reader itself
  // already has its own.
  if (!failure.positioned) {
    failure.message += position_text(pos_);
    failure.positioned = true;
  }
}

// The caller has consumed the first letter and passes the rest. A wrong byte is consumed before
// the failure, so the column points at it.
void TextReader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (pos_ >= text_.size()) fail("EOF while parsing a value");
    char c = text_[pos_++];
    if (c != expected) fail("expected ident");
  }
}

// Starts just after the u and leaves pos_ behind the fourth digit. The result may be a surrogate
// half; pairing is left to the caller.
std::uint32_t TextReader::parse_hex4() {
  std::uint32_t v = 0;
  for (int k = 0; k < 4; ++k) {
    if (pos_ >= text_.size()) fail("EOF while parsing a string");
    char c = text_[pos_++];
    v <<= 4;
    if (c >= '0' && c <= '9')
      v |= static_cast<std::uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
      v |= static_cast<std::uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      v |= static_cast<std::uint32_t>(c - 'A' + 10);
    else
      fail("invalid escape");
  }
  return v;
}

void TextReader::append_utf8(std::uint32_t cp) { append_code_point(scratch_, cp); }

namespace {

// Length of a valid UTF-8 sequence starting at p (lead byte >= 0x80), or 0.
std::size_t utf8_sequence(const unsigned char* p, const unsigned char* end) {
  unsigned char c = p[0];
  std::size_t n;
  std::uint32_t min;
  std::uint32_t cp;
  // C0 and C1 could only begin overlong forms, and leads from F5 up would pass U+10FFFF, so these
  // ranges leave them out.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    min = 0x80;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    min = 0x800;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    min = 0x10000;
    cp = c & 0x07;
  } else {
    return 0;
  }
  // Checked before the continuation bytes are read, so a sequence cut off by the end of the text
  // is refused without reading past it.
  if (static_cast<std::size_t>(end - p) < n) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((p[k] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[k] & 0x3F);
  }
  // Catches what the lead byte alone cannot show: E0 80 80 decodes to 0, below the minimum 0x800,
  // and ED A0 80 decodes to 0xD800, a surrogate.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

constexpr std::uint32_t kReplacementCodePoint = 0xFFFD;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The low half of a pair escaped at `at` ("\\udc00".."\\udfff"), if one is.
std::optional<std::uint32_t> low_surrogate_at(std::string_view text, std::size_t at) {
  // Asks for all six bytes of the escape up front, so the digit loop stays inside the text.
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  std::uint32_t v = 0;
  for (std::size_t k = at + 2; k < at + 6; ++k) {
    const int d = hex_digit(text[k]);
    if (d < 0) return std::nullopt;
    v = (v << 4) | static_cast<std::uint32_t>(d);
  }
  if (v < 0xDC00 || v > 0xDFFF) return std::nullopt;
  return v;
}

}  // namespace

namespace {

// Calls `half(at, unit)` for each escaped UTF-16 half without its partner, at
// the index of its backslash; pairs and every other escape are passed over.
template <class Half>
void for_each_lone_half(std::string_view text, Half&& half) {
  for (std::size_t k = text.find('\\'); k != std::string_view::npos && k + 1 < text.size();
       k = text.find('\\', k)) {
    if (text[k + 1] != 'u' || k + 6 > text.size()) {
      k += 2;  // any other escape, an escaped backslash included
      continue;
    }
    std::uint32_t v = 0;
    bool hex = true;
    for (std::size_t d = k + 2; d < k + 6 && hex; ++d) {
      const int digit = hex_digit(text[d]);
      hex = digit >= 0;
      v = (v << 4) | static_cast<std::uint32_t>(digit < 0 ? 0 : digit);
    }
    const bool high = hex && v >= 0xD800 && v <= 0xDBFF;
    // A high half followed by a low one is a complete pair, so both escapes, 12 bytes, are passed
    // over. Otherwise just the first is reported and the next escape is judged by itself.
    if (high && low_surrogate_at(text, k + 6)) {
      k += 12;
      continue;
    }
    // A low half that gets here had no high half before it, as a paired one was skipped together
    // with its partner.
    if (high || (hex && v >= 0xDC00 && v <= 0xDFFF)) half(k, v);
    k += 6;
  }
}

}  // namespace

// Returns nothing when there is nothing to mend, which spares the copy; the caller then goes on
// with its own text. The replacement is six bytes long like the escape it replaces, so the mended
// text keeps its length.
std::optional<std::string> mend_surrogate_escapes(std::string_view text) {
  std::optional<std::string> out;
  std::size_t copied = 0;
  for_each_lone_half(text, [&](std::size_t at, std::uint32_t) {
    if (!out) out.emplace();
    // Copies the untouched stretch since the last replacement; copied marks where the next one
    // begins.
    out->append(text.data() + copied, at - copied);
    *out += "\\ufffd";
    copied = at + 6;
  });
  if (out) out->append(text.data() + copied, text.size() - copied);
  return out;
}

EdgeHalves lone_halves_at_string_edges(std::string_view text) {
  EdgeHalves edges;
  for_each_lone_half(text, [&](std::size_t at, std::uint32_t unit) {
    // Only surrogates are passed in, so this one comparison separates high halves from low ones.
    if (unit <= 0xDBFF) {
      // A quote straight after the escape ends the string. The last such half in the text is kept,
      // while low_at_start keeps the first.
      if (at + 6 < text.size() && text[at + 6] == '"') edges.high_at_end = unit;
      return;
    }
    // The quote must stand directly before the escape. If it is itself escaped within a string, a
    // backslash precedes it, and the check of the byte before the quote fails.
    if (edges.low_at_start || at == 0 || text[at - 1] != '"') return;
    // The quote opens a value: a colon, a comma or a bracket before it.
    std::size_t b = at - 1;
    while (b > 0 && (text[b - 1] == ' ' || text[b - 1] == '\t' || text[b - 1] == '\n' || text[b - 1] == '\r'))
      --b;
    if (b > 0 && (text[b - 1] == ':' || text[b - 1] == ',' || text[b - 1] == '[')) edges.low_at_start = unit;
  });
  return edges;
}

// Encodes without checking, so the caller must first replace surrogates: 0xD800 would come out as
// three bytes that utf8_sequence refuses. U+20AC takes the third branch and gives E2 82 AC.
void append_code_point(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_well_formed_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    // Eight ASCII bytes at a time: the common case of stored text.
    while (end - p >= 8) {
      std::uint64_t word;
      // The copy lets the eight bytes be read at an address that need not be aligned.
      std::memcpy(&word, p, 8);
      // Tests the top bit of all eight bytes at once. If one is set, the steps below advance by
      // single characters until a whole word is ASCII again.
      if (word & 0x8080808080808080ULL) break;
      p += 8;
    }
    if (p >= end) break;
    if (*p < 0x80) {
      ++p;
      continue;
    }
    std::size_t n = utf8_sequence(p, end);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

// Call it with pos_ just behind the opening quote; on success pos_ ends behind the closing one.
// The view points into the text or, if the string has an escape, into scratch_, which a later
// escaped string overwrites. Copy the result before reading on if it must last.
std::string_view TextReader::parse_string_body() {
  const auto* data = reinterpret_cast<const unsigned char*>(text_.data());
  const auto* end = data + text_.size();
  const auto* start = data + pos_;
  const auto* p = start;
  // Fast path: no escapes, the view points into the text itself.
  while (true) {
    while (p < end && *p >= 0x20 && *p != '"' && *p != '\\' && *p < 0x80) ++p;
    if (p >= end) {
      pos_ = text_.size();
      fail("EOF while parsing a string");
    }
    if (*p >= 0x80) {
      std::size_t n = utf8_sequence(p, end);
      if (n == 0) {
        // Puts pos_ one past the bad byte, so the reported column counts it.
        pos_ = static_cast<std::size_t>(p - data) + 1;
        fail("invalid unicode code point");
      }
      p += n;
      continue;
    }
    break;
  }
  if (*p == '"') {
    pos_ = static_cast<std::size_t>(p - data) + 1;
    return {reinterpret_cast<const char*>(start), static_cast<std::size_t>(p - start)};
  }
  // An escape or a control byte ended the fast scan. What it passed is already checked, so it is
  // copied as it stands and reading goes on from that byte.
  scratch_.assign(reinterpret_cast<const char*>(start), static_cast<std::size_t>(p - start));
  pos_ = static_cast<std::size_t>(p - data);
  while (true) {
    if (pos_ >= text_.size()) fail("EOF while parsing a string");
    unsigned char c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      ++pos_;
      return scratch_;
    }
    if (c < 0x20) {
      ++pos_;
      fail("control character (\\u0000-\\u001F) found while parsing a string");
    }
    if (c == '\\') {
      ++pos_;
      if (pos_ >= text_.size()) fail("EOF while parsing a string");
      char e = text_[pos_++];
      switch (e) {
        case '"':
          scratch_ += '"';
          break;
        case '\\':
          scratch_ += '\\';
          break;
        case '/':
          scratch_ += '/';
          break;
        case 'b':
          scratch_ += '\b';
          break;
        case 'f':
          scratch_ += '\f';
          break;
        case 'n':
          scratch_ += '\n';
          break;
        case 'r':
          scratch_ += '\r';
          break;
        case 't':
          scratch_ += '\t';
          break;
        case 'u': {
          std::uint32_t cp = parse_hex4();
          // A half without its partner (a model's cut emoji, as JavaScript
          // writes it) reads as U+FFFD; the escape after it is read on its own.
          if (cp >= 0xDC00 && cp <= 0xDFFF) cp = kReplacementCodePoint;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            const std::optional<std::uint32_t> low = low_surrogate_at(text_, pos_);
            if (low) {
              pos_ += 6;
              cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
            } else {
              cp = kReplacementCodePoint;
            }
          }
          append_utf8(cp);
          break;
        }
        default:
          fail("invalid escape");
      }
      continue;
    }
    if (c >= 0x80) {
      std::size_t n = utf8_sequence(reinterpret_cast<const unsigned char*>(text_.data()) + pos_, end);
      if (n == 0) {
        ++pos_;
        fail("invalid unicode code point");
      }
      // The checked sequence is copied whole, so its continuation bytes are not examined again.
      scratch_.append(text_.data() + pos_, n);
      pos_ += n;
      continue;
    }
    scratch_ += static_cast<char>(c);
    ++pos_;
  }
}

// Checks the grammar first and converts afterwards, because from_chars alone would accept forms
// that JSON forbids, such as 01.
Number TextReader::parse_number() {
  std::size_t start = pos_;
  bool negative = false;
  if (peek() == '-') {
    negative = true;
    ++pos_;
  }
  int c = peek();
  if (c < 0) fail("EOF while parsing a value");
  if (c == '0') {
    ++pos_;
    int n = peek();
    // A zero can only stand alone before the point or exponent, so 01 is refused at the 1 while
    // 0.1 and 0e1 go on.
    if (n >= '0' && n <= '9') fail_peek("invalid number");
  } else if (c >= '1' && c <= '9') {
    while (peek() >= '0' && peek() <= '9') ++pos_;
  } else {
    ++pos_;
    fail("invalid number");
  }
  bool is_float = false;
  if (peek() == '.') {
    is_float = true;
    ++pos_;
    int d = peek();
    if (d < 0) fail_peek("EOF while parsing a value");
    if (!(d >= '0' && d <= '9')) fail_peek("invalid number");
    while (peek() >= '0' && peek() <= '9') ++pos_;
  }
  if (peek() == 'e' || peek() == 'E') {
    is_float = true;
    ++pos_;
    if (peek() == '+' || peek() == '-') ++pos_;
    int d = peek();
    if (d < 0) fail_peek("EOF while parsing a value");
    if (!(d >= '0' && d <= '9')) fail_peek("invalid number");
    while (peek() >= '0' && peek() <= '9') ++pos_;
  }
  const char* b = text_.data() + start;
  const char* e = text_.data() + pos_;
  Number n;
  // An integer too large for 64 bits falls through and is read as a double: 18446744073709551616,
  // one past the unsigned maximum, becomes a Float.
  if (!is_float) {
    if (negative) {
      auto r = std::from_chars(b, e, n.i);
      if (r.ec == std::errc()) {
        n.kind = Number::Signed;
        return n;
      }
    } else {
      auto r = std::from_chars(b, e, n.u);
      if (r.ec == std::errc()) {
        n.kind = Number::Unsigned;
        return n;
      }
    }
  }
  n.kind = Number::Float;
  auto r = std::from_chars(b, e, n.f);
  // from_chars gives the same code for too large and too small, so strtod tells them apart: 1e999
  // turns into infinity and fails, while -1e-999 becomes -0.0. The copy is there because strtod
  // needs a terminated string.
  if (r.ec == std::errc::result_out_of_range) {
    // Underflow reads as zero; overflow is refused.
    if (std::isinf(std::strtod(std::string(b, e).c_str(), nullptr))) fail("number out of range");
    n.f = negative ? -0.0 : 0.0;
  } else if (r.ec != std::errc() || std::isinf(n.f)) {
    fail("number out of range");
  }
  return n;
}

// Leaves pos_ at the element, or at the closing bracket when it returns false; end_seq consumes
// that. The caller starts with first set to true and must read one whole element between calls.
bool TextReader::next_element(bool& first) {
  int c = peek_skip_ws();
  if (c == ']') return false;
  if (c == ',' && !first) {
    ++pos_;
    c = peek_skip_ws();
  } else if (c >= 0) {
    // No comma is wanted before the first element. A leading one, as in [,1], passes here and is
    // refused when the element itself is read.
    if (first) {
      first = false;
    } else {
      fail_peek("expected `,` or `]`");
    }
  } else {
    fail_peek("EOF while parsing a list");
  }
  // The bracket is only seen here after a comma, because one without a comma has already returned
  // false.
  if (c == ']') fail_peek("trailing comma");
  if (c < 0) fail_peek("EOF while parsing a value");
  return true;
}

// Follows the steps of next_element, then reads the key. The key view may point into scratch_, so
// it must be copied before the value is read; the colon is still to come.
bool TextReader::next_key(bool& first, std::string_view& key) {
  int c = peek_skip_ws();
  if (c == '}') return false;
  if (c == ',' && !first) {
    ++pos_;
    c = peek_skip_ws();
  } else if (c >= 0) {
    if (first) {
      first = false;
    } else {
      fail_peek("expected `,` or `}`");
    }
  } else {
    fail_peek("EOF while parsing an object");
  }
  if (c == '"') {
    ++pos_;
    key = parse_string_body();
  } else if (c == '}') {
    fail_peek("trailing comma");
  } else if (c < 0) {
    fail_peek("EOF while parsing a value");
  } else {
    fail_peek("key must be a string");
  }
  return true;
}

void TextReader::parse_colon() {
  int c = peek_skip_ws();
  if (c == ':') {
    ++pos_;
  } else if (c < 0) {
    fail_peek("EOF while parsing an object");
  } else {
    fail_peek("expected `:`");
  }
}

void TextReader::end_seq() {
  int c = peek_skip_ws();
  if (c == ']') {
    ++pos_;
    return;
  }
  // Only a caller that stops before the list is used up gets here: with , 4] left over, the
  // message is trailing characters.
  if (c == ',') {
    ++pos_;
    if (peek_skip_ws() == ']') fail_peek("trailing comma");
    fail_peek("trailing characters");
  }
  if (c < 0) fail_peek("EOF while parsing a list");
  fail_peek("trailing characters");
}

void TextReader::end_map() {
  int c = peek_skip_ws();
  if (c == '}') {
    ++pos_;
    return;
  }
  if (c == ',') fail_peek("trailing comma");
  if (c < 0) fail_peek("EOF while parsing an object");
  fail_peek("trailing characters");
}

// Without this call, text behind the first complete value would go unnoticed.
void TextReader::finish() {
  if (peek_skip_ws() >= 0) fail_peek("trailing characters");
}

// Called where a value of another type was wanted. A scalar is read in full, so the message can
// quote it and the position falls behind it; a malformed one fails with its own syntax message.
// Lists and objects are named without being read.
void TextReader::fail_found(std::string_view expected) {
  int c = peek_skip_ws();
  std::string found;
  switch (c) {
    case -1:
      // Throws, so control does not run on into the next case.
      fail_peek("EOF while parsing a value");
    case 'n':
      ++pos_;
      parse_ident("ull");
      found = "null";
      break;
    case 't':
      ++pos_;
      parse_ident("rue");
      found = "boolean `true`";
      break;
    case 'f':
      ++pos_;
      parse_ident("alse");
      found = "boolean `false`";
      break;
    case '"':
      ++pos_;
      found = describe_string(parse_string_body());
      break;
    case '[':
      found = "sequence";
      break;
    case '{':
      found = "map";
      break;
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        found = parse_number().describe();
      } else {
        fail_peek("expected value");
      }
  }
  fail(fmt::format("invalid type: {}, expected {}", found, expected));
}

Json TextReader::parse_value() {
  int c = peek_skip_ws();
  switch (c) {
    case -1:
      fail_peek("EOF while parsing a value");
    case 'n':
      ++pos_;
      parse_ident("ull");
      return nullptr;
    case 't':
      ++pos_;
      parse_ident("rue");
      return true;
    case 'f':
      ++pos_;
      parse_ident("alse");
      return false;
    case '"':
      ++pos_;
      return std::string(parse_string_body());
    case '[': {
      // Counts this level against the depth budget, which bounds the recursion; leave gives the
      // level back once the container is closed.
      enter();
      ++pos_;
      Json arr = Json::array();
      bool first = true;
      while (next_element(first)) arr.push_back(parse_value());
      end_seq();
      leave();
      return arr;
    }
    case '{': {
      enter();
      ++pos_;
      Json obj = Json::object();
      bool first = true;
      std::string_view key;
      while (next_key(first, key)) {
        // Copies the key before the value is parsed, as a string in the value may overwrite the
        // buffer that key points into.
        std::string k(key);
        parse_colon();
        // A repeated key overwrites the earlier value: {"a":1,"a":2} ends with a as 2.
        obj[std::move(k)] = parse_value();
      }
      end_map();
      leave();
      return obj;
    }
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        Number n = parse_number();
        // Keeps integers exact: only numbers with a point or an exponent, or beyond 64 bits, are
        // stored as doubles.
        if (n.kind == Number::Unsigned) return n.u;
        if (n.kind == Number::Signed) return n.i;
        return n.f;
      }
      fail_peek("expected value");
  }
}

// Goes through the same grammar as parse_value without building anything, so an ignored value must
// still be well formed, down to its escapes and UTF-8.
void TextReader::skip_value() {
  int c = peek_skip_ws();
  switch (c) {
    case -1:
      fail_peek("EOF while parsing a value");
    case 'n':
      ++pos_;
      parse_ident("ull");
      return;
    case 't':
      ++pos_;
      parse_ident("rue");
      return;
    case 'f':
      ++pos_;
      parse_ident("alse");
      return;
    case '"':
      ++pos_;
      parse_string_body();
      return;
    case '[': {
      enter();
      ++pos_;
      bool first = true;
      while (next_element(first)) skip_value();
      end_seq();
      leave();
      return;
    }
    case '{': {
      enter();
      ++pos_;
      bool first = true;
      std::string_view key;
      while (next_key(first, key)) {
        parse_colon();
        skip_value();
      }
      end_map();
      leave();
      return;
    }
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        parse_number();
        return;
      }
      fail_peek("expected value");
  }
}

Json parse_json_document(std::string_view text) {
  TextReader reader(text);
  Json value = reader.parse_value();
  reader.finish();
  return value;
}

// ---- writer ----

void append_json_string(std::string& out, std::string_view s) {
  out += '"';
  append_json_string_body(out, s);
  out += '"';
}

void append_json_string_body(std::string& out, std::string_view s) {
  // Text with nothing to escape or check is appended in one piece.
  if (plain_json_text(s)) {
    out += s;
    return;
  }
  static const char* hex = "0123456789abcdef";
  // Start of the bytes not yet copied. Plain bytes are only passed over; an escape or replacement
  // first flushes the run before it and then restarts the run behind itself.
  std::size_t run = 0;
  for (std::size_t k = 0; k < s.size(); ++k) {
    unsigned char c = static_cast<unsigned char>(s[k]);
    if (c >= 0x80) {
      // Text is written as UTF-8 whatever it was made from: a stray byte
      // would make the whole document (or a page's frame) unreadable.
      const int step = utf8_step(s, k);
      if (step < 0) {
        out.append(s.data() + run, k - run);
        out += kReplacementCharacter;
        // The step is negative here, so subtracting it moves forward: with k at 4 and a step of
        // -1, the run restarts at 5.
        run = k - static_cast<std::size_t>(step);
      }
      // One less than the step, because the loop's own increment adds the last byte.
      k += static_cast<std::size_t>(step < 0 ? -step : step) - 1;
      continue;
    }
    if (!json_escaped_byte(c)) continue;
    out.append(s.data() + run, k - run);
    run = k + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xF];
    }
  }
  out.append(s.data() + run, s.size() - run);
}

std::size_t json_string_bytes(std::string_view s) {
  // Most names hold no byte to escape or check, and this count runs over
  // every name of a long listing.
  std::size_t plain = 0;
  // The bitwise & evaluates each test and adds 0 or 1, which keeps the loop free of branches.
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    plain += static_cast<std::size_t>((c >= 0x20) & (c < 0x80) & (c != '"') & (c != '\\'));
  }
  if (plain == s.size()) return s.size() + 2;
  // Must agree with what append_json_string writes, so a change to the escapes there needs the
  // same change here. The count starts with the two quotes: an a, a newline and byte 0x01 give 2 +
  // 1 + 2 + 6 = 11.
  std::size_t bytes = 2;
  for (std::size_t k = 0; k < s.size(); ++k) {
    const auto c = static_cast<unsigned char>(s[k]);
    if (c >= 0x80) {
      const int step = utf8_step(s, k);
      bytes += step < 0 ? kReplacementCharacter.size() : static_cast<std::size_t>(step);
      k += static_cast<std::size_t>(step < 0 ? -step : step) - 1;
    } else if (!json_escaped_byte(c)) {
      bytes += 1;
    } else {
      const bool short_form =
          c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t';
      bytes += short_form ? 2 : 6;
    }
  }
  return bytes;
}

std::string format_float(double v) {
  // JSON has no notation for NaN or infinity, so both become null and do not read back as numbers.
  if (!std::isfinite(v)) return "null";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, res.ptr);
  // Keeps a float recognisable: 3.0 prints as 3, which parse_number would read back as an integer,
  // so it becomes 3.0. Text such as 1e+20 already shows its kind.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

void JsonWriter::newline_indent() {
  out_ += '\n';
  // Two spaces for each container still open, so the order of pushing, popping and indenting
  // matters to the callers.
  out_.append(has_items_.size() * 2, ' ');
}

// Runs before each value is written. After a key, the comma and indentation are already out, so it
// only clears the flag. At the top level there is no container and nothing to separate.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_items_.empty()) return;
  if (has_items_.back()) out_ += ',';
  has_items_.back() = true;
  if (pretty_) newline_indent();
}

void JsonWriter::key(std::string_view k) {
  // Needs an open object: on an empty stack, back() would be undefined.
  if (has_items_.back()) out_ += ',';
  has_items_.back() = true;
  if (pretty_) newline_indent();
  append_json_string(out_, k);
  out_ += pretty_ ? ": " : ":";
  after_key_ = true;
}

void JsonWriter::open(char c) {
  // Must come before the push, since the comma and indentation belong to the enclosing container,
  // not to the new one.
  before_value();
  out_ += c;
  has_items_.push_back(false);
}

void JsonWriter::close(char c) {
  bool had = has_items_.back();
  // Popped before indenting, so the closing bracket lines up with the line that opened it. An
  // empty container gets no line break and stays {} or [].
  has_items_.pop_back();
  if (pretty_ && had) newline_indent();
  out_ += c;
}

void JsonWriter::string(std::string_view s) {
  before_value();
  append_json_string(out_, s);
}

void JsonWriter::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}

void JsonWriter::null() {
  before_value();
  out_ += "null";
}

void JsonWriter::integer(std::int64_t v) {
  before_value();
  // Room for the longest case, the 20 characters of -9223372036854775808; to_chars writes no
  // terminator, so the length comes from r.ptr.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void JsonWriter::unsigned_integer(std::uint64_t v) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void JsonWriter::floating(double v) {
  before_value();
  out_ += format_float(v);
}

// The text goes out unchecked and without new indentation, so the caller must pass exactly one
// complete JSON value.
void JsonWriter::raw(std::string_view json) {
  before_value();
  out_ += json;
}

void JsonWriter::value(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      null();
      break;
    case Json::value_t::boolean:
      boolean(v.get<bool>());
      break;
    case Json::value_t::number_integer:
      integer(v.get<std::int64_t>());
      break;
    case Json::value_t::number_unsigned:
      unsigned_integer(v.get<std::uint64_t>());
      break;
    case Json::value_t::number_float:
      floating(v.get<double>());
      break;
    case Json::value_t::string:
      string(v.get_ref<const std::string&>());
      break;
    case Json::value_t::array:
      begin_array();
      for (const auto& e : v) value(e);
      end_array();
      break;
    case Json::value_t::object:
      begin_object();
      // nlohmann::json keeps its members sorted by key, so they come out in that order and not in
      // the order they were read.
      for (const auto& [k, e] : v.items()) {
        key(k);
        value(e);
      }
      end_object();
      break;
    default:
      // Kinds that JSON text cannot express, such as binary, are written as null, which keeps the
      // document well formed.
      null();
  }
}

}  // namespace quarrow::records
