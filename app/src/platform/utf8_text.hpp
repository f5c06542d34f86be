#pragma once
// UTF-8 checks and lossy decoding of outside bytes (child output, files,
// server bodies): invalid bytes become U+FFFD, and a character whose bytes
// arrive in two reads is carried over instead of broken.

#include <cstddef>
#include <string>
#include <string_view>

namespace quarrow {

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";
// What a text read that finds invalid UTF-8 fails with.
inline constexpr const char* kNotUtf8Message = "stream did not contain valid UTF-8";

// Decodes `bytes` whole; every invalid sequence becomes U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// The length of the valid sequence that starts at `at` (1 for ASCII), or the
// negated length of the invalid piece there (its maximal subpart: what one
// U+FFFD stands for). A sequence cut by the end of `bytes` is invalid.
int utf8_step(std::string_view bytes, std::size_t at);

// Decodes a byte stream piece by piece. An incomplete sequence at the end of a
// piece (at most 3 bytes) waits for the next piece; only truly invalid bytes
// become U+FFFD.
class Utf8StreamDecoder {
 public:
  std::string feed(std::string_view piece);
  // What is left at the end of the stream (an incomplete tail becomes U+FFFD).
  std::string finish();

 private:
  std::string carry_;
};

}  // namespace quarrow
