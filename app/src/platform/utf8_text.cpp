#include "platform/utf8_text.hpp"

#include <cstdint>
#include <cstring>

namespace quarrow {
namespace {

// Length of the valid sequence starting at `i`, 0 when invalid, or -n when the
// bytes so far are a valid prefix that the end of input cuts off.
int sequence_length(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<std::uint8_t>(s[i]);
  if (b0 < 0x80) return 1;
  int need;
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (int k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return -k;
    const auto b = static_cast<std::uint8_t>(s[i + k]);
    if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return 0;
  }
  return need + 1;
}

// The bytes one U+FFFD stands for at an invalid `i`: the lead byte and the
// continuation bytes that still form a valid prefix.
std::size_t invalid_span(std::string_view s, std::size_t i) {
  std::size_t j = i + 1;
  const auto b0 = static_cast<std::uint8_t>(s[i]);
  if (b0 >= 0xC2 && b0 <= 0xF4) {
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
    const int need = b0 <= 0xDF ? 1 : b0 <= 0xEF ? 2 : 3;
    for (int k = 1; k < need && j < s.size(); ++k) {
      const auto b = static_cast<std::uint8_t>(s[j]);
      if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) break;
      ++j;
    }
  }
  return j - i;
}

// Decodes; when `keep_tail` is set an incomplete tail is left in `tail`.
std::string decode(std::string_view s, bool keep_tail, std::string* tail) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const int n = sequence_length(s, i);
    if (n > 0) {
      out.append(s.substr(i, static_cast<std::size_t>(n)));
      i += static_cast<std::size_t>(n);
    } else if (n < 0 && keep_tail) {
      tail->assign(s.substr(i));
      return out;
    } else {
      out.append(kReplacementCharacter);
      // A cut-off prefix is one maximal invalid subpart.
      i += n < 0 ? static_cast<std::size_t>(-n) : invalid_span(s, i);
    }
  }
  return out;
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) { return decode(bytes, false, nullptr); }

bool is_valid_utf8(std::string_view bytes) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  const char* data = bytes.data();
  for (std::size_t i = 0; i < bytes.size();) {
    // Runs of ASCII, most of any text, are passed 32 bytes at a time.
    while (i + 32 <= bytes.size()) {
      std::uint64_t w[4];
      std::memcpy(w, data + i, sizeof w);
      if (((w[0] | w[1] | w[2] | w[3]) & kHighBits) != 0) break;
      i += 32;
    }
    if (i == bytes.size()) break;
    if (static_cast<std::uint8_t>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const int n = sequence_length(bytes, i);
    if (n <= 0) return false;
    i += static_cast<std::size_t>(n);
  }
  return true;
}

int utf8_step(std::string_view bytes, std::size_t at) {
  const int n = sequence_length(bytes, at);
  if (n > 0) return n;
  return -static_cast<int>(n < 0 ? static_cast<std::size_t>(-n) : invalid_span(bytes, at));
}

std::string Utf8StreamDecoder::feed(std::string_view piece) {
  std::string joined;
  std::string_view input = piece;
  if (!carry_.empty()) {
    joined = std::move(carry_) + std::string(piece);
    carry_.clear();
    input = joined;
  }
  return decode(input, true, &carry_);
}

std::string Utf8StreamDecoder::finish() {
  std::string rest = decode(carry_, false, nullptr);
  carry_.clear();
  return rest;
}

}  // namespace quarrow
