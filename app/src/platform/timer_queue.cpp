#include "platform/timer_queue.hpp"

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

namespace quarrow {

namespace {
// The wall clock is read again at least this often, so a machine's sleep or a
// clock change does not stretch a wait.
constexpr auto kClockCheck = std::chrono::minutes(1);
}  // namespace

bool TimerQueue::at(Clock::time_point when, std::function<void()> fire) {
  std::lock_guard lock(mutex_);
  if (stopped_) return false;
  if (!thread_.joinable()) {
    try {
      thread_ = std::jthread([this](std::stop_token stop) { loop(stop); });
    } catch (const std::system_error&) {
      return false;
    }
  }
  due_.emplace(when, std::move(fire));
  wake_.notify_all();
  return true;
}

void TimerQueue::stop() {
  std::jthread thread;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    due_.clear();
    thread = std::move(thread_);
  }
  if (!thread.joinable()) return;
  thread.request_stop();
  // The last owner may let go from a timer it runs; that thread ends by itself.
  if (thread.get_id() == std::this_thread::get_id())
    thread.detach();
  else
    thread.join();
}

std::size_t TimerQueue::pending() const {
  std::lock_guard lock(mutex_);
  return due_.size();
}

void TimerQueue::loop(const std::stop_token& stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    if (due_.empty()) {
      wake_.wait(lock, stop, [this] { return !due_.empty(); });
      continue;
    }
    const auto now = Clock::now();
    if (due_.begin()->first > now) {
      const auto until = std::min(due_.begin()->first, now + kClockCheck);
      const auto first = due_.begin()->first;
      wake_.wait_until(lock, stop, until, [&] { return due_.empty() || due_.begin()->first < first; });
      continue;
    }
    std::vector<std::function<void()>> fired;
    while (!due_.empty() && due_.begin()->first <= now) {
      fired.push_back(std::move(due_.begin()->second));
      due_.erase(due_.begin());
    }
    lock.unlock();
    for (auto& fire : fired) {
      // A timer that throws loses its own fire, not the others'.
      try {
        fire();
      } catch (...) {
      }
    }
    lock.lock();
  }
}

}  // namespace quarrow
