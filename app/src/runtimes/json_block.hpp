#pragma once
// The JSON text cut out of a CLI reply that wraps it in prose or a fence. It
// only cuts: the caller parses it into its own record.

#include <optional>
#include <string>
#include <string_view>

namespace quarrow::runtimes {

// The whole trimmed reply when it is braced, else the trimmed inside of the
// first ```json fence that is closed, else the first "{" through the last "}".
std::optional<std::string> extract_json_block(std::string_view reply);

}  // namespace quarrow::runtimes
