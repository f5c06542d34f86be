#pragma once
// Timers that share one thread: each waits in an ordered queue instead of on a
// thread of its own, so a thousand scheduled starts cost one thread. What a
// timer runs runs on that thread and must be short (start a worker, arm again).

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace quarrow {

class TimerQueue {
 public:
  using Clock = std::chrono::system_clock;

  TimerQueue() = default;
  TimerQueue(const TimerQueue&) = delete;
  TimerQueue& operator=(const TimerQueue&) = delete;
  ~TimerQueue() { stop(); }

  // Runs `fire` once `when` has come (at once when it has passed); false once
  // the queue has stopped. The thread starts with the first timer.
  bool at(Clock::time_point when, std::function<void()> fire);

  // Drops every timer not yet fired and joins the thread (unless called on it).
  void stop();

  // Timers waiting, for tests.
  std::size_t pending() const;

 private:
  void loop(const std::stop_token& stop);

  mutable std::mutex mutex_;
  std::condition_variable_any wake_;
  std::multimap<Clock::time_point, std::function<void()>> due_;
  bool stopped_ = false;
  std::jthread thread_;
};

}  // namespace quarrow
