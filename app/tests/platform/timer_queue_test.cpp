// Timers on one thread: they fire in time order whatever order they were set
// in, a stopped queue drops what has not fired, and a timer may arm another.

#include "platform/timer_queue.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "support/wait.hpp"

namespace {

using quarrow::TimerQueue;
using namespace std::chrono_literals;

TEST(TimerQueue, FiresInTimeOrderAndMayArmAgainFromAFire) {
  TimerQueue timers;
  std::mutex mutex;
  std::vector<int> fired;
  auto note = [&](int n) {
    std::lock_guard lock(mutex);
    fired.push_back(n);
  };
  const auto now = TimerQueue::Clock::now();
  // The timer armed from a fire comes 100 ms after it: it stays before the
  // last one while the fire is late by less than 2.8 s.
  ASSERT_TRUE(timers.at(now + 3s, [&] { note(3); }));
  ASSERT_TRUE(timers.at(now + 100ms, [&] {
    note(1);
    timers.at(TimerQueue::Clock::now() + 100ms, [&] { note(2); });
  }));
  ASSERT_TRUE(timers.at(now - 1h, [&] { note(0); }));
  ASSERT_TRUE(quarrow_test::wait_until([&] {
    std::lock_guard lock(mutex);
    return fired.size() == 4;
  }));
  std::lock_guard lock(mutex);
  EXPECT_EQ(fired, (std::vector<int>{0, 1, 2, 3}));
}

TEST(TimerQueue, AStoppedQueueDropsItsTimersAndTakesNoMore) {
  TimerQueue timers;
  bool fired = false;
  ASSERT_TRUE(timers.at(TimerQueue::Clock::now() + 1h, [&] { fired = true; }));
  EXPECT_EQ(timers.pending(), 1u);
  timers.stop();
  EXPECT_EQ(timers.pending(), 0u);
  EXPECT_FALSE(timers.at(TimerQueue::Clock::now(), [&] { fired = true; }));
  EXPECT_FALSE(fired);
}

}  // namespace
