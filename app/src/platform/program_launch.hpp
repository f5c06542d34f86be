#pragma once
// Starts a program for the user (an editor, a browser, the desktop's opener):
// from an argument vector, never through a shell, in a process group of its
// own and without the process layer's tie to this program, so it outlives it.
// One background thread reaps every such program once it ends.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace quarrow {

struct ProgramLaunch {
  // 0 once started; else the errno of the failed start (ENOENT: not found).
  int start_errno = 0;
  std::string start_error;  // the system's text of that errno
  // Set when the program ended within the wait.
  std::optional<int> exit_code;
  std::optional<int> exit_signal;

  bool started() const { return start_errno == 0; }
  // Started, and neither exited non-zero nor died within the wait.
  bool ok() const { return started() && !exit_signal && (!exit_code || *exit_code == 0); }
  // "exit code N" or "terminated by signal N", for a program that ended badly.
  std::string status_text() const;
};

// `program` without "/" is looked up on this program's PATH; `env` replaces
// the inherited environment when given. Waits up to `wait` for it to end.
ProgramLaunch launch_program(const std::string& program, const std::vector<std::string>& args,
                             const std::optional<std::vector<std::string>>& env = std::nullopt,
                             std::chrono::milliseconds wait = std::chrono::seconds(2));

// The desktop's opener (xdg-open) with `target` as its one argument; a target
// that would pass for an option is refused.
ProgramLaunch open_with_desktop(const std::string& target,
                                std::chrono::milliseconds wait = std::chrono::seconds(2));

}  // namespace quarrow
