#pragma once
// The one stop of a shell run: asked for once or many times, from any thread;
// it wakes the waiters and runs the hooks, and remembers whether a relaunch
// was asked for.

#include <condition_variable>
#include <functional>
#include <mutex>

namespace quarrow::shell {

class StopLatch {
 public:
  // Set before any request can come; called on each request, first thing.
  void on_request(std::function<void(bool restart)> hook);
  // Run on each request after the waiters are woken; set and cleared at any time.
  void on_stop(std::function<void()> hook);
  void request(bool restart);
  void wait();
  bool restart();
  bool stopped();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  bool restart_ = false;
  std::function<void()> on_stop_;
  std::function<void(bool)> on_request_;
};

}  // namespace quarrow::shell
