/*
 * Keeps a stop flag that, once set, is not cleared, so wait() returns at once after the first
 * request().
 */
#include "shell/internal/stop_latch.hpp"

namespace quarrow::shell {

void StopLatch::on_request(std::function<void(bool restart)> hook) { on_request_ = std::move(hook); }

void StopLatch::request(bool restart) {
  if (on_request_) on_request_(restart);
  {
    std::lock_guard lock(mu_);
    stop_ = true;
    // Once asked for, a relaunch survives later requests without one.
    restart_ = restart_ || restart;
  }
  cv_.notify_all();
  std::function<void()> hook;
  {
    std::lock_guard lock(mu_);
    // Copied out and run unlocked, so the hook may call back into the latch.
    hook = on_stop_;
  }
  if (hook) hook();
}

void StopLatch::on_stop(std::function<void()> hook) {
  std::lock_guard lock(mu_);
  on_stop_ = std::move(hook);
}

void StopLatch::wait() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return stop_; });
}

bool StopLatch::restart() {
  std::lock_guard lock(mu_);
  return restart_;
}

bool StopLatch::stopped() {
  std::lock_guard lock(mu_);
  return stop_;
}

}  // namespace quarrow::shell
