#pragma once
// A child that is handed one text on its standard input and run to its end.
// The time limit runs from the start, before any input is written, and the
// input is written while both outputs are drained, so a child that prints
// before it reads, or never reads, cannot hold the run past its limit.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "platform/expected.hpp"
#include "process/child_process.hpp"

namespace quarrow::process {

struct InputRunOutput : CapturedOutput {
  // The input could not be written (the system's text); the child was ended.
  std::optional<std::string> input_error;
  bool stdout_cut = false;  // standard output went past its bound
};

// What is kept of the outputs: the start of standard output and the end of
// standard error; the rest is read and dropped.
// Every caller names both: nothing a program writes is kept without a bound.
struct KeptOutput {
  std::size_t stdout_head;
  std::size_t stderr_tail;
};

// Runs `spec` (its standard streams become pipes) with `input` on standard
// input, closed once written. `on_input_written` sees the child once all of
// the input is written (to attach it to a turn, say). The error is the
// system's text when the child cannot start or cannot be waited for. When
// the child itself ends, what it left running ends too. At `cancel` the tree
// ends and the result says `cancelled`.
Expected<InputRunOutput> run_with_input(LaunchSpec spec, std::string_view input,
                                        std::chrono::milliseconds limit,
                                        const std::function<void(const ProcessHandlePtr&)>& on_input_written,
                                        KeptOutput kept, std::stop_token cancel = {});

}  // namespace quarrow::process
