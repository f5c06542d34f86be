// A CLI's help text, any bytes (the first NUL splits the flag from the text):
// the values of the flag are found or not, never an empty list or value.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "catalog/capability_options.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto split = input.find('\0');
  if (split == std::string_view::npos) return 0;
  const auto values =
      quarrow::catalog::parse_help_option_values(input.substr(split + 1), input.substr(0, split));
  if (!values) return 0;
  if (values->empty()) std::abort();
  for (const auto& v : *values)
    if (v.empty()) std::abort();
  return 0;
}
