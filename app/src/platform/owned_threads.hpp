#pragma once
// Threads that belong to one object: each gets a stop token, and all are asked
// to stop and joined when their owner goes, so nothing outlives what it uses.

#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace quarrow {

class OwnedThreads {
 public:
  OwnedThreads() = default;
  OwnedThreads(const OwnedThreads&) = delete;
  OwnedThreads& operator=(const OwnedThreads&) = delete;
  ~OwnedThreads() { stop_and_join(); }

  // Starts `fn(stop_token, args...)`; throws std::system_error when no thread
  // can be made.
  template <class Fn, class... Args>
  void start(Fn&& fn, Args&&... args) {
    std::lock_guard lock(mutex_);
    threads_.emplace_back(std::forward<Fn>(fn), std::forward<Args>(args)...);
  }

  // Waits for every thread to end by itself.
  void join() {
    std::vector<std::jthread> threads;
    {
      std::lock_guard lock(mutex_);
      threads.swap(threads_);
    }
    for (auto& t : threads)
      if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
  }

  void stop_and_join() {
    std::vector<std::jthread> threads;
    {
      std::lock_guard lock(mutex_);
      threads.swap(threads_);
    }
    for (auto& t : threads) t.request_stop();
    for (auto& t : threads) {
      // The last owner can go on one of its own threads (it ended the run and
      // let go of it); that thread is ending anyway and cannot join itself.
      if (t.get_id() == std::this_thread::get_id()) {
        t.detach();
      } else if (t.joinable()) {
        t.join();
      }
    }
  }

 private:
  std::mutex mutex_;
  std::vector<std::jthread> threads_;
};

}  // namespace quarrow
