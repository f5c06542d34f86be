/*
 * Decodes UTF-8 one scalar value at a time; counting and trimming are built on that decoder. A
 * malformed byte yields U+FFFD and a length of one, so each loop moves forward on any input.
 */
#include "workspace/code_intel_text.hpp"

namespace quarrow::workspace {

// `i` must be below s.size(), as the first byte is read unchecked.
Scalar scalar_at(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = b(i);
  if (b0 < 0x80) return {b0, 1};
  std::size_t need = 0;
  char32_t value = 0;
  // Bounds for the second byte only. The special cases below narrow them to refuse overlong forms
  // (E0, F0), surrogates (ED) and values above U+10FFFF (F4).
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    value = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    value = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {U'\uFFFD', 1};
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return {U'\uFFFD', 1};
    const unsigned char c = b(i + k);
    if (k == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) return {U'\uFFFD', 1};
    // Each further byte adds six bits: C3 A9 gives 3, then 3 * 64 + 41 = 233, U+00E9.
    value = (value << 6) | (c & 0x3F);
  }
  return {value, need + 1};
}

std::uint32_t scalar_count(std::string_view text) {
  std::uint32_t n = 0;
  for (std::size_t i = 0; i < text.size(); i += scalar_at(text, i).bytes) ++n;
  return n;
}

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_white_space_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const Scalar c = scalar_at(s, i);
    if (!is_unicode_white_space(c.value)) break;
    i += c.bytes;
  }
  return s.substr(i);
}

std::string_view trim_white_space_end(std::string_view s) {
  // Find the end of the last scalar that is not white space.
  std::size_t keep = 0;
  // Walks forward because scalars vary in length; text of white space alone leaves `keep` at 0 and
  // gives an empty view.
  for (std::size_t i = 0; i < s.size();) {
    const Scalar c = scalar_at(s, i);
    i += c.bytes;
    if (!is_unicode_white_space(c.value)) keep = i;
  }
  return s.substr(0, keep);
}

}  // namespace quarrow::workspace
