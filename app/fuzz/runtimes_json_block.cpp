// A CLI reply that should hold a JSON object, any bytes: what is cut out is
// a piece of the reply itself (an empty fence gives an empty text), or nothing.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "runtimes/json_block.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view reply(reinterpret_cast<const char*>(data), size);
  const auto block = quarrow::runtimes::extract_json_block(reply);
  if (!block) return 0;
  if (reply.find(*block) == std::string_view::npos) std::abort();
  return 0;
}
