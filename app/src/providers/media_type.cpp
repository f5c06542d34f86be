/*
 * Reads a media type in one pass from left to right, with a position that only moves forward. Two
 * callers share this pass: one wants just the verdict, the other also collects the parameters and
 * searches them for a charset. The first mismatch ends the pass with an error, so a charset is
 * reported only from text that is well formed to its end.
 */
#include "providers/media_type.hpp"

#include <fmt/format.h>

#include <vector>

#include "platform/ascii_text.hpp"

namespace quarrow::providers {

namespace {

// Takes an unsigned char so that bytes from 0x80 up compare as large values and end a token
// instead of turning negative.
bool token_char(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
      return true;
    default:
      return false;
  }
}

// Bytes from 0x80 up pass here, so a quoted value may hold UTF-8 text that a bare token may not.
bool quoted_text_char(unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7F); }

// Keeps control bytes and line breaks out of error texts: "/" is shown as '/', while a line feed
// becomes byte 0x0A and a space byte 0x20.
std::string shown_char(unsigned char c) {
  if (c >= 0x21 && c < 0x7F) return fmt::format("'{}'", static_cast<char>(c));
  return fmt::format("byte 0x{:02X}", c);
}

struct Parameter {
  std::string name;
  std::string value;
};

class MediaTypeReader {
 public:
  explicit MediaTypeReader(std::string_view text) : text_(text) {}

  // `parameters` may be null when only the verdict matters. After an error the vector still holds
  // the parameters read before it, so the result has to be tested first.
  Status read(std::vector<Parameter>* parameters) {
    if (auto t = token("type"); !t) return std::move(t).take_error();
    if (at_end() || peek() != '/') {
      if (at_end()) return Error{"the media type has no \"/\" and subtype"};
      return Error{fmt::format("unexpected {} in the type", shown_char(peek()))};
    }
    ++pos_;
    if (auto t = token("subtype"); !t) return std::move(t).take_error();
    for (;;) {
      skip_ows();
      if (at_end()) return {};
      if (peek() != ';') return Error{fmt::format("unexpected {} after the subtype", shown_char(peek()))};
      ++pos_;
      skip_ows();
      // Empty parameters are accepted, as in "a/b;;c=d" or a trailing ";". The second ";" is left
      // unread for the top of the loop to consume.
      if (at_end() || peek() == ';') continue;
      auto name = token("parameter name");
      if (!name) return std::move(name).take_error();
      // No blanks are allowed around "=", so "charset =utf-8" ends here.
      if (at_end() || peek() != '=') return Error{fmt::format("the parameter \"{}\" has no value", *name)};
      ++pos_;
      std::string value;
      if (!at_end() && peek() == '"') {
        ++pos_;
        bool closed = false;
        while (!at_end()) {
          unsigned char c = peek();
          ++pos_;
          if (c == '"') {
            closed = true;
            break;
          }
          // The backslash is dropped and the next character kept as it is, so an escaped quote
          // joins the value without closing it.
          if (c == '\\') {
            if (at_end() || !quoted_text_char(peek()))
              return Error{fmt::format("a bad escape in the value of \"{}\"", *name)};
            c = peek();
            ++pos_;
          } else if (!quoted_text_char(c)) {
            return Error{fmt::format("unexpected {} in the value of \"{}\"", shown_char(c), *name)};
          }
          value += static_cast<char>(c);
        }
        if (!closed) return Error{fmt::format("the quoted value of \"{}\" is not closed", *name)};
      } else {
        auto v = token(fmt::format("value of \"{}\"", *name));
        if (!v) return std::move(v).take_error();
        value = *v;
      }
      if (parameters) parameters->push_back({*name, value});
    }
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  unsigned char peek() const { return static_cast<unsigned char>(text_[pos_]); }
  void skip_ows() {
    while (!at_end() && (peek() == ' ' || peek() == '\t')) ++pos_;
  }
  // Stops at the first character outside the token set and leaves it unread; the caller decides
  // whether it is a valid separator. `what` only words the error.
  Expected<std::string> token(const std::string& what) {
    const std::size_t start = pos_;
    while (!at_end() && token_char(peek())) ++pos_;
    if (pos_ == start) {
      if (at_end()) return Error{fmt::format("the {} is missing", what)};
      return Error{fmt::format("unexpected {} where the {} begins", shown_char(peek()), what)};
    }
    return std::string(text_.substr(start, pos_ - start));
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

Status check_media_type(std::string_view media_type) { return MediaTypeReader(media_type).read(nullptr); }

std::optional<std::string> media_type_charset(std::string_view media_type) {
  std::vector<Parameter> parameters;
  if (!MediaTypeReader(media_type).read(&parameters)) return std::nullopt;
  // The first charset wins when there are several. For example, `text/html; Charset="UTF-8"` gives
  // "utf-8", and a charset of "" gives an empty string, not nullopt.
  for (const auto& p : parameters)
    if (ascii_lower(p.name) == "charset") return ascii_lower(p.value);
  return std::nullopt;
}

}  // namespace quarrow::providers
