#pragma once
// What a CLI said when it failed, cut to what a headline can show: its last
// lines, without the stack frames of its own code.

#include <string>
#include <string_view>

namespace quarrow::process {

inline constexpr std::size_t kFailureHeadlineLines = 20;

// The text without stack-frame lines (JavaScript "    at f (file:1:2)",
// Python "  File \"x.py\", line 3") and without the objects Node prints over
// several lines (an error's properties, a request), keeping the causes they
// name ("[cause]: SocketError: other side closed" as its error line); blank
// lines at either end dropped, and only the last kFailureHeadlineLines lines
// when there are more.
std::string cli_failure_headline(std::string_view text);

}  // namespace quarrow::process
