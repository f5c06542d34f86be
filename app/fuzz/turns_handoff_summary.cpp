// The source CLI's hand-over reply, any bytes: it is refused with a message
// or becomes a bounded summary under the hand-over heading.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "turns/handoff_summary.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view output(reinterpret_cast<const char*>(data), size);
  auto summary = quarrow::turns::extract_handoff_summary(output);
  if (!summary) {
    if (summary.error().empty()) std::abort();
    return 0;
  }
  if (!summary->starts_with("## Previous Session Handoff\n\n")) std::abort();
  if (summary->size() > 4000 + 3) std::abort();  // cut with "..."
  return 0;
}
