#pragma once
// Reading file text one Unicode scalar value at a time, and Unicode white
// space, for the column counts of code intelligence.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quarrow::workspace {

struct Scalar {
  char32_t value;
  std::size_t bytes;
};

// The scalar value that starts at byte `i`; a byte that starts no valid
// sequence reads as U+FFFD of one byte.
Scalar scalar_at(std::string_view text, std::size_t i);

// The number of scalar values in `text`.
std::uint32_t scalar_count(std::string_view text);

// The White_Space property.
bool is_unicode_white_space(char32_t c);

std::string_view trim_white_space_start(std::string_view s);
std::string_view trim_white_space_end(std::string_view s);

}  // namespace quarrow::workspace
