#pragma once
// Threads that belong to one object: each gets a stop token, and all are asked
// to stop and joined when their owner goes, so nothing outlives what it uses.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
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
  // can be made. Threads that have ended are joined first, so an owner that
  // starts one thread per job does not keep every finished one.
  template <class Fn, class... Args>
  void start(Fn&& fn, Args&&... args) {
    std::lock_guard lock(mutex_);
    join_finished_locked();
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::jthread thread(
        [done, body = std::decay_t<Fn>(std::forward<Fn>(fn))](std::stop_token stop,
                                                              auto&&... values) mutable {
          struct Mark {
            std::atomic<bool>& done;
            ~Mark() { done.store(true); }
          } mark{*done};
          std::invoke(body, std::move(stop), std::forward<decltype(values)>(values)...);
        },
        std::forward<Args>(args)...);
    threads_.push_back(Owned{std::move(thread), std::move(done)});
  }

  // Waits for every thread to end by itself.
  void join() {
    std::vector<Owned> threads;
    {
      std::lock_guard lock(mutex_);
      threads.swap(threads_);
    }
    for (auto& [t, done] : threads)
      if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
  }

  void stop_and_join() {
    std::vector<Owned> threads;
    {
      std::lock_guard lock(mutex_);
      threads.swap(threads_);
    }
    for (auto& [t, done] : threads) t.request_stop();
    for (auto& [t, done] : threads) {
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
  struct Owned {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;  // set as the thread's body returns
  };

  void join_finished_locked() {
    for (auto it = threads_.begin(); it != threads_.end();) {
      if (it->done->load() && it->thread.get_id() != std::this_thread::get_id()) {
        if (it->thread.joinable()) it->thread.join();
        it = threads_.erase(it);
      } else {
        ++it;
      }
    }
  }

  std::mutex mutex_;
  std::vector<Owned> threads_;
};

}  // namespace quarrow
