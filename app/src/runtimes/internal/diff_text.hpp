#pragma once
// The `diff` text of a file-change block: every old line removed and every new
// line added, without working out common lines.

#include <optional>
#include <string>
#include <string_view>

namespace quarrow::runtimes {

// "--- a/<path>" (or "--- /dev/null" without old text), "+++ b/<path>" (or
// "+++ /dev/null" for an empty new text), "@@", then "-" and "+" lines.
std::string build_diff_text(std::string_view path, const std::optional<std::string>& old_text,
                            std::string_view new_text);

}  // namespace quarrow::runtimes
