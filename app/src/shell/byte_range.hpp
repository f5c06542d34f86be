#pragma once
// The one byte range a "Range" header asks of a file served whole otherwise.
// Only "bytes=FIRST-LAST", "bytes=FIRST-" and "bytes=-SUFFIX" are honoured;
// several ranges or another unit are answered as if no range was asked.

#include <cstdint>
#include <optional>
#include <string_view>

namespace quarrow::shell {

struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t length = 0;
};

struct RangeAsked {
  std::optional<ByteRange> range;  // absent: the whole file
  bool unsatisfiable = false;      // asks only bytes past the end (416)
};

RangeAsked parse_byte_range(std::optional<std::string_view> header, std::uint64_t size);

}  // namespace quarrow::shell
