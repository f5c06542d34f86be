#pragma once
// Quitting ends in a bounded time whatever still runs: once armed, a thread of
// its own calls `leave` at the deadline and then ends the process, unless the
// program ended before. Arming again changes nothing.

#include <chrono>
#include <functional>

namespace quarrow::shell {

void arm_quit_deadline(std::chrono::milliseconds limit, std::function<void()> leave);

}  // namespace quarrow::shell
