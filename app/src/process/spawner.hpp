#pragma once
// Every child of the process layer is started on one long-lived thread. A
// child's parent-death signal follows the thread that started it, so children
// started there die with the program (even by kill -9) and never with a
// command thread that happened to start them; a run that writes the user's
// files or repository (ParentDeath::lets_finish) is the one exception. Programs
// opened for the user start elsewhere, without that signal, and outlive the program.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/expected.hpp"

namespace quarrow::process {

// Starts a child on the spawning thread; until its exec it shares this
// program's memory and that thread waits. The child gets SIGKILL when that thread ends,
// default signal dispositions, an empty mask and close-on-exec on every
// descriptor above 2, then runs `in_child`, which
// makes only async-signal-safe calls and ends in an exec or in fail_in_child
// with `report_fd`. Gives the child's id once the exec happened, or the
// operating system's text of what failed (the start, or the child's errno).
// With `cwd` the child enters that folder first; when it cannot, nothing
// runs and the error names the folder and why (never a start elsewhere).
// With ParentDeath::lets_finish the child gets no parent-death signal: a run
// that writes the user's files outlives a program killed during it.
enum class ParentDeath { ends_child, lets_finish };
Expected<pid_t> start_child(const std::function<void(int report_fd)>& in_child,
                            const std::optional<std::string>& cwd = std::nullopt,
                            ParentDeath parent_death = ParentDeath::ends_child);

// In a child: reports errno through `report_fd` and exits with 127.
[[noreturn]] void fail_in_child(int report_fd);

// In a child: puts `from` on `target`; a descriptor already there keeps its
// place and loses its close-on-exec flag.
bool move_fd_in_child(int from, int target);

}  // namespace quarrow::process
