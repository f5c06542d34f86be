// Include and exclude globs of the text search, any bytes (the first NUL
// splits the globs from a path): a list compiles or names its failing glob,
// and matching ends in time whatever stars and brackets the globs hold.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "workspace/internal/glob_patterns.hpp"

namespace qw = quarrow::workspace;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto split = input.find('\0');
  const std::string globs(input.substr(0, split));
  const std::string_view path =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  auto list = qw::compile_glob_list(std::optional<std::string>(globs));
  if (!list) return 0;
  (void)qw::glob_filters_pass(path, *list, *list);
  return 0;
}
