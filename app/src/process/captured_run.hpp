#pragma once
// Captured command runs: a command whose every output line goes live to an
// agent's terminal lane while the whole output is collected, under a time limit
// that ends the whole process group; the leader's exit ends the rest of its
// tree. Also the checks worker that other subsystems start.

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/expected.hpp"
#include "process/child_process.hpp"

namespace quarrow::process {

// Receives each line with its speaker; the application core appends it to the
// agent's lane and emits "terminal-line" under its state lock.
using TerminalLineSink = std::function<void(const std::string& speaker, const std::string& line)>;

struct CapturedRunRequest {
  LaunchSpec command;  // argument vector; constant texts through constant_shell_command
  std::string working_directory;
  std::string speaker;  // for standard-output lines; standard error is "system"
  std::uint64_t limit_ms = 0;
  TerminalLineSink on_line;
  // A stop request (its owner going away) ends the group, as the limit does.
  std::stop_token stop;
};

// What a captured run keeps of its output; past it the run's tree is ended.
inline constexpr std::size_t kCapturedRunCap = std::size_t{16} << 20;

// The output text (lines joined with "\n" after each) or the error text.
Expected<std::string> run_captured_shell_command(CapturedRunRequest request);

// Trimmed; empty gives "No textual output was returned."; past 500 characters
// the first 500 followed by "...".
std::string summarize_output_text(std::string_view text);
// The first `count` characters (Unicode scalar values).
std::string truncate_chars(std::string_view text, std::size_t count);

struct ChecksOutcome {
  std::function<void(const std::string& error)> failed;
  std::function<void(const std::string& summary)> passed;
  std::function<void()> publish;  // save and push the state
};

// Runs the validation command and reports the outcome through `outcome`.
void run_workspace_checks_worker(CapturedRunRequest request, const ChecksOutcome& outcome);

}  // namespace quarrow::process
