#pragma once
// A pool of worker threads that can be left behind. Threads start when work
// comes and none is idle, up to a limit; each holds only the pool's shared
// state, so a worker stuck in a read that never returns does not keep its
// owner from going: stop() waits for running work only up to a deadline.

#include <chrono>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>

namespace quarrow {

class WorkerPool {
 public:
  struct Limits {
    unsigned threads = 4;
    // Work waiting for a thread beyond this is refused.
    std::size_t queued = std::numeric_limits<std::size_t>::max();
  };

  explicit WorkerPool(Limits limits);
  // Stops without waiting; running work finishes on its own.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  enum class Posted { Taken, Full, Stopped };
  // A task refused (Full, Stopped) is destroyed unrun before this returns.
  Posted post(std::function<void()> task);

  // Takes no more work, destroys queued tasks unrun and waits up to `limit`
  // for the running ones. False when some still run: their threads are left
  // to end by themselves, and what their tasks use must outlive them.
  bool stop(std::chrono::milliseconds limit);

  unsigned running() const;
  const Limits& limits() const { return limits_; }

  struct Shared;  // what the threads hold

 private:
  Limits limits_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace quarrow
