/*
 * Joins surrogate halves across calls: `held_high_` carries a high half from one `take` to the
 * next, so pieces must come in stream order, with `flush` last.
 */
#include "runtimes/internal/split_pairs.hpp"

#include <string_view>

#include "platform/utf8_text.hpp"

namespace quarrow::runtimes {

std::string SplitPairs::take(std::string piece, const records::EdgeHalves& edges) {
  static constexpr std::string_view kRep = kReplacementCharacter;
  std::string out;
  if (held_high_) {
    if (edges.low_at_start && std::string_view(piece).starts_with(kRep)) {
      // Halves D83D and DE00 give 0x10000 + 0xF400 + 0x200 = U+1F600.
      records::append_code_point(out,
                                 0x10000 + ((*held_high_ - 0xD800) << 10) + (*edges.low_at_start - 0xDC00));
      piece.erase(0, kRep.size());
    } else {
      out = kRep;
    }
    held_high_.reset();
  }
  out += piece;
  // The edges belong to the whole line, so this text must also end in U+FFFD.
  if (edges.high_at_end && std::string_view(out).ends_with(kRep)) {
    out.resize(out.size() - kRep.size());
    held_high_ = edges.high_at_end;
  }
  return out;
}

std::string SplitPairs::flush() {
  if (!held_high_) return {};
  held_high_.reset();
  return std::string(kReplacementCharacter);
}

}  // namespace quarrow::runtimes
