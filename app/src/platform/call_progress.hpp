#pragma once
// What a call's party has answered lately. A call that walks a folder notes
// each entry it is given, so a slow folder that keeps answering is told
// apart from one that stopped: only a call with no answer for its whole
// limit is taken for stuck.

#include <atomic>
#include <chrono>
#include <memory>

namespace quarrow {

class CallProgress {
 public:
  using Clock = std::chrono::steady_clock;
  CallProgress() { note(); }
  void note() { last_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed); }
  Clock::time_point last() const {
    return Clock::time_point(Clock::duration(last_.load(std::memory_order_relaxed)));
  }

 private:
  std::atomic<Clock::rep> last_{0};
};

// The call this thread runs notes its progress here while the scope lasts.
class CallProgressScope {
 public:
  explicit CallProgressScope(std::shared_ptr<CallProgress> progress);
  ~CallProgressScope();
  CallProgressScope(const CallProgressScope&) = delete;
  CallProgressScope& operator=(const CallProgressScope&) = delete;

 private:
  std::shared_ptr<CallProgress> previous_;
};

// Marks progress of the call on this thread, if any (cheap: one store).
void note_call_progress();
// The call this thread runs, for threads it spreads its work over.
std::shared_ptr<CallProgress> current_call_progress();

}  // namespace quarrow
