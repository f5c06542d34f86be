/*
 * Two waits that notice a stop request: the read polls in short slices and checks the token
 * between them, while the sleep is woken by the token itself.
 */
#include "platform/stoppable.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>

namespace quarrow {

namespace {
// How long a read waits between looks at its stop token.
constexpr int kStopCheckMs = 100;
}  // namespace

ssize_t read_or_stop(int fd, char* buf, std::size_t size, const std::stop_token& stop) {
  for (;;) {
    if (stop.stop_requested()) return kReadStopped;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, kStopCheckMs);
    if (ready == 0) continue;
    if (ready < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    const ssize_t n = ::read(fd, buf, size);
    // Readiness can be gone by the time of the read, so EAGAIN means polling again.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return n;
  }
}

bool sleep_or_stop(std::chrono::milliseconds duration, const std::stop_token& stop) {
  std::mutex mutex;
  std::condition_variable_any cv;
  std::unique_lock lock(mutex);
  // The predicate stays false, so a spurious wake does not end the sleep.
  cv.wait_for(lock, stop, duration, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace quarrow
