#pragma once
// A child run to its end whose standard output is handed on piece by piece as
// it arrives, for output too large to hold whole (a repository's whole log).

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string_view>

#include "platform/expected.hpp"
#include "process/child_process.hpp"

namespace quarrow::process {

// As run_to_completion, except that standard output goes to `on_stdout` (on
// a reader thread, one piece after another) and not into the result.
Expected<CapturedOutput> run_streaming_stdout(LaunchSpec spec,
                                              const std::function<void(std::string_view)>& on_stdout,
                                              std::optional<std::chrono::milliseconds> limit = std::nullopt,
                                              const std::stop_token& stop = {});

}  // namespace quarrow::process
