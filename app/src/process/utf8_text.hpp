#pragma once
// UTF-8 decoding of child output: invalid bytes become U+FFFD, and a character
// whose bytes arrive in two reads is carried over instead of broken.

#include <string>
#include <string_view>

namespace quarrow::process {

// Decodes `bytes` whole; every invalid sequence becomes U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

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

}  // namespace quarrow::process
