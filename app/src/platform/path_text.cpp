#include "platform/path_text.hpp"

#include <algorithm>

#include "platform/utf8_text.hpp"

namespace quarrow {

namespace {

// U+E0000 to U+E007F (the tag block, ignored when shown) carry the bytes
// 0x80 to 0xFF, the only ones that can be outside valid UTF-8; U+E0080
// marks a U+FFFD that is the name's own.
constexpr char32_t kByteTags = 0xE0000;
constexpr char32_t kOwnReplacementTag = 0xE0080;

void append_tag(std::string& out, char32_t cp) {
  out += static_cast<char>(0xF0 | (cp >> 18));
  out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (cp & 0x3F));
}

// The tag at `at`, or 0 when there is none.
char32_t tag_at(std::string_view text, std::size_t at) {
  if (at + 4 > text.size() || utf8_step(text, at) != 4) return 0;
  const auto b = [&](std::size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(text[at + i]));
  };
  const char32_t cp = ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  return cp >= kByteTags && cp <= kOwnReplacementTag ? cp : 0;
}

}  // namespace

std::string path_for_page(std::string_view bytes) {
  // Most names are ASCII, which the page's form leaves as it is.
  if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const int step = utf8_step(bytes, at);
    if (step > 0) {
      const std::string_view piece = bytes.substr(at, static_cast<std::size_t>(step));
      out += piece;
      if (piece == kReplacementCharacter) append_tag(out, kOwnReplacementTag);
      at += static_cast<std::size_t>(step);
      continue;
    }
    for (int i = 0; i < -step; ++i, ++at) {
      out += kReplacementCharacter;
      append_tag(out, kByteTags + (static_cast<unsigned char>(bytes[at]) - 0x80));
    }
  }
  return out;
}

std::string path_from_page(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    if (text.substr(at, kReplacementCharacter.size()) == kReplacementCharacter) {
      at += kReplacementCharacter.size();
      const char32_t tag = tag_at(text, at);
      if (tag == 0 || tag == kOwnReplacementTag) out += kReplacementCharacter;
      if (tag != 0) {
        if (tag != kOwnReplacementTag) out += static_cast<char>(0x80 + (tag - kByteTags));
        at += 4;
      }
      continue;
    }
    out += text[at++];
  }
  return out;
}

}  // namespace quarrow
