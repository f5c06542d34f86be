/*
 * Pulls images written into a reply as base64 data addresses out of the text and returns them in a
 * list beside the remaining text. The scan moves forward by position, trying the Markdown form
 * first and then the bare address; both go through data_address, which yields offsets into the
 * text rather than copies. Text between matches is copied over piece by piece, and blank lines are
 * tidied once at the end.
 */
#include "chat/inline_images.hpp"

#include <array>

#include "chat/cli_text.hpp"

namespace quarrow::chat {

namespace {

constexpr std::array<std::string_view, 7> kImageTypes{"png", "jpg", "jpeg", "webp", "gif", "bmp", "svg+xml"};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `word` has to be lower case, since only the text's characters are folded. Checking `at >
// s.size()` first keeps the unsigned subtraction from wrapping.
bool at_nocase(std::string_view s, std::size_t at, std::string_view word) {
  if (at > s.size() || s.size() - at < word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k)
    if (lower(s[at + k]) != word[k]) return false;
  return true;
}

bool base64_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
         c == '=' || c == '\r' || c == '\n';
}

bool white_at(std::string_view s, std::size_t at, std::size_t& length) {
  return at < s.size() && is_js_white_space(code_point_at(s, at, length));
}

std::size_t skip_white(std::string_view s, std::size_t at) {
  std::size_t length = 0;
  while (white_at(s, at, length)) at += length;
  return at;
}

// (?=[\s)\]}>"']|$)
bool boundary(std::string_view s, std::size_t at) {
  if (at >= s.size()) return true;
  std::size_t length = 0;
  if (white_at(s, at, length)) return true;
  const char c = s[at];
  return c == ')' || c == ']' || c == '}' || c == '>' || c == '"' || c == '\'';
}

// Offsets into the searched text, ends exclusive. For a png address at 0, "image/png" lies in [5,
// 14) and the data begins at 22, after the eight characters of ";base64,".
struct DataAddress {
  std::size_t type_begin = 0, type_end = 0, data_begin = 0, data_end = 0;
};

// data:(image/(?:png|...));base64,([A-Za-z0-9+/=\r\n]+) at `at`, its data as long as it can be
// while a boundary follows and `fits` takes the end.
template <class Fits>
std::optional<DataAddress> data_address(std::string_view s, std::size_t at, Fits fits) {
  if (!at_nocase(s, at, "data:image/")) return std::nullopt;
  const std::size_t type = at + 11;
  for (std::string_view name : kImageTypes) {
    if (!at_nocase(s, type, name) || !at_nocase(s, type + name.size(), ";base64,")) continue;
    DataAddress found{at + 5, type + name.size(), type + name.size() + 8, 0};
    std::size_t run = found.data_begin;
    while (run < s.size() && base64_char(s[run])) ++run;
    // Line breaks count both as data and as boundaries, so the longest run is tried first and then
    // shortened. With "AAAA\nBBBB." the full stop is no boundary, and the end falls back to the
    // line break, leaving "AAAA".
    for (std::size_t end = run; end > found.data_begin; --end)
      if (boundary(s, end) && fits(end)) {
        found.data_end = end;
        return found;
      }
  }
  return std::nullopt;
}

// The media type must start with "image/", as data_address ensures: substr(6) throws on a shorter
// string.
std::string extension_for(std::string_view media_type) {
  std::string type;
  for (char c : media_type.substr(6)) type += lower(c);
  if (type == "jpeg" || type == "jpg") return "jpg";
  if (type == "webp" || type == "gif" || type == "bmp") return type;
  if (type == "svg+xml") return "svg";
  return "png";
}

}  // namespace

InlineImages extract_inline_images(std::string_view text) {
  InlineImages out;
  std::string cleaned;
  std::size_t copied = 0;
  for (std::size_t p = 0; p < text.size();) {
    std::optional<DataAddress> found;
    std::optional<std::string_view> alt;
    std::size_t end = 0;
    // (!?\[([^\]]*)\]\(\s*DATA\s*\))
    std::size_t open = text[p] == '!' ? p + 1 : p;
    if (open < text.size() && text[open] == '[') {
      const std::size_t close = text.find(']', open + 1);
      if (close != std::string_view::npos && close + 1 < text.size() && text[close + 1] == '(') {
        // Moves `end` past the closing parenthesis, so that the whole link is cut and not just the
        // address.
        found = data_address(text, skip_white(text, close + 2), [&](std::size_t data_end) {
          const std::size_t paren = skip_white(text, data_end);
          if (paren >= text.size() || text[paren] != ')') return false;
          end = paren + 1;
          return true;
        });
        if (found) alt = text.substr(open + 1, close - open - 1);
      }
    }
    if (!found) {
      found = data_address(text, p, [](std::size_t) { return true; });
      if (found) end = found->data_end;
    }
    if (!found) {
      ++p;
      continue;
    }
    std::string data;
    for (std::size_t i = found->data_begin; i < found->data_end; ++i)
      if (text[i] != '\r' && text[i] != '\n') data += text[i];
    // Data of nothing but line breaks makes no image: `copied` stays put, so that stretch remains
    // in the text while the scan goes on after it.
    if (!data.empty()) {
      InlineImage image;
      image.media_type = std::string(text.substr(found->type_begin, found->type_end - found->type_begin));
      image.base64_data = std::move(data);
      if (alt) {
        const std::string_view trimmed = js_trim(*alt);
        if (!trimmed.empty()) image.alt = std::string(trimmed);
      }
      image.suggested_name =
          "generated-image-" + std::to_string(out.images.size() + 1) + "." + extension_for(image.media_type);
      out.images.push_back(std::move(image));
      cleaned.append(text.substr(copied, p - copied));
      // `alt` is set for the Markdown form even when its label is blank, so a link vanishes
      // without a trace and a bare address leaves the placeholder.
      if (!alt) cleaned += "[generated image saved as artifact]";
      copied = end;
    }
    p = end;
  }
  if (out.images.empty()) {
    out.text = std::string(text);
    return out;
  }
  cleaned.append(text.substr(copied));
  // Runs of three or more line breaks become two.
  std::string joined;
  joined.reserve(cleaned.size());
  std::size_t breaks = 0;
  for (char c : cleaned) {
    if (c == '\n') {
      if (++breaks <= 2) joined += c;
      continue;
    }
    breaks = 0;
    joined += c;
  }
  out.text = std::string(js_trim(joined));
  return out;
}

}  // namespace quarrow::chat
