// Threads with an owner: a reader blocked on a pipe that never ends, and a
// sleeper between polls, both stop and are joined when their owner goes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "platform/owned_threads.hpp"
#include "platform/stoppable.hpp"
#include "platform/unique_fd.hpp"
#include "support/time_bound.hpp"

namespace quarrow {
namespace {

using namespace std::chrono_literals;

TEST(OwnedThreads, BlockedThreadsStopAndJoinWithTheirOwner) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  UniqueFd read_end(fds[0]), write_end(fds[1]);
  auto bytes = std::make_shared<std::atomic<int>>(0);
  auto reader_result = std::make_shared<std::atomic<long>>(0);
  auto slept_fully = std::make_shared<std::atomic<bool>>(true);
  static constexpr auto kSleep = 120s;
  const auto start = std::chrono::steady_clock::now();
  {
    OwnedThreads threads;
    threads.start(
        [bytes, reader_result](std::stop_token stop, int fd) {
          char buf[16];
          for (;;) {
            const ssize_t n = read_or_stop(fd, buf, sizeof buf, stop);
            if (n <= 0) {
              reader_result->store(n);
              return;
            }
            bytes->fetch_add(static_cast<int>(n));
          }
        },
        read_end.get());
    threads.start([slept_fully](std::stop_token stop) { slept_fully->store(sleep_or_stop(kSleep, stop)); });
    ASSERT_EQ(::write(write_end.get(), "abc", 3), 3);
    const auto until = std::chrono::steady_clock::now() + quarrow_test::half_of(kSleep);
    while (bytes->load() < 3 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(bytes->load(), 3);
  }
  // The pipe is still open and the sleep had a minute to go: both gave up.
  EXPECT_LT(std::chrono::steady_clock::now() - start, quarrow_test::half_of(kSleep));
  EXPECT_EQ(reader_result->load(), kReadStopped);
  EXPECT_FALSE(slept_fully->load());
}

}  // namespace
}  // namespace quarrow
