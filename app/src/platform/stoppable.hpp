#pragma once
// Blocking waits that give up when their thread is asked to stop, so a thread
// that reads a pipe or a terminal, or waits between polls, can be joined.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <stop_token>

namespace quarrow {

// read(2), except that it returns kReadStopped once `stop` is requested.
inline constexpr ssize_t kReadStopped = -2;
ssize_t read_or_stop(int fd, char* buf, std::size_t size, const std::stop_token& stop);

// Sleeps for `duration`; false when woken early because `stop` was requested.
bool sleep_or_stop(std::chrono::milliseconds duration, const std::stop_token& stop);

}  // namespace quarrow
