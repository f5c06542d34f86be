// The UTF-8 check against the decoder, one sequence at every place in and
// around the ASCII runs the check passes in blocks: valid exactly when the
// lossy decode leaves the bytes as they were.

#include "platform/utf8_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Utf8Text, TheCheckAgreesWithTheDecoderAtEveryPlaceInALongText) {
  const std::vector<std::string> pieces = {
      "\xc3\xa9",          // two bytes
      "\xe4\xb8\xad",      // three
      "\xf0\x9f\x98\x80",  // four
      "\xff",              // never valid
      "\xc3",              // cut off
      "\xed\xa0\x80",      // a surrogate half
      "\xe0\x80\xaf",      // overlong
      "\xf4\x90\x80\x80",  // past U+10FFFF
  };
  for (const std::string& piece : pieces) {
    for (std::size_t at = 0; at <= 70; ++at) {
      for (std::size_t length : {at, at + 1, at + 33, std::size_t{96}}) {
        if (length < at) continue;
        std::string text(length, 'a');
        text.insert(at, piece);
        const bool valid = quarrow::decode_utf8_lossy(text) == text;
        EXPECT_EQ(quarrow::is_valid_utf8(text), valid)
            << "piece " << piece.size() << " bytes at " << at << " of " << text.size();
      }
    }
  }
}

}  // namespace
