// Ignore patterns against paths, any bytes (the first NUL splits pattern from
// path): a match ends in time however many stars and brackets the pattern
// holds, and a pattern without special characters matches only itself.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/gitignore_rules.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto split = input.find('\0');
  const std::string_view pattern = input.substr(0, split);
  const std::string_view path =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  const bool matched = quarrow::gitignore_wildmatch(pattern, path);
  if (pattern.find_first_of("*?[\\") == std::string_view::npos && matched != (pattern == path)) std::abort();
  return 0;
}
