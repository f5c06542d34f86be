#pragma once
// A child run to its end whose standard output is handed on piece by piece as
// it arrives, for output too large to hold whole (a repository's whole log).

#include <functional>
#include <string_view>

#include "platform/expected.hpp"
#include "process/child_process.hpp"

namespace quarrow::process {

// As run_to_completion, except that standard output goes to `on_stdout` (on
// a reader thread, one piece after another) and not into the result. What is
// handed on counts against the cap: past it nothing more is handed on and the
// tree is ended.
Expected<CapturedOutput> run_streaming_stdout(LaunchSpec spec, const RunBounds& bounds,
                                              const std::function<void(std::string_view)>& on_stdout);

}  // namespace quarrow::process
