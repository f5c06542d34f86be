#pragma once
// The asynchronous runtime of the commands: a worker pool for the tasks of the
// asynchronous commands, a blocking pool for their lengthy work, and an outside
// pool for the calls that may wait on other parties.

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/expected.hpp"
#include "platform/worker_pool.hpp"

namespace quarrow::commands {

struct RuntimeSizes {
  unsigned workers = 0;           // 0 picks a size from the machine
  unsigned blocking_threads = 0;  // 0 picks a size from the machine
  unsigned outside_threads = 0;   // 0: kOutsideThreads
  unsigned outside_queued = 0;    // 0: kOutsideQueued
  unsigned network_threads = 0;   // 0: kOutsideThreads
  unsigned network_queued = 0;    // 0: kOutsideQueued
};

// Outside calls that run at once, and how many more may wait for a thread;
// one beyond both is refused (outside_pool_full_text) rather than queued
// without end behind calls that may never return.
inline constexpr unsigned kOutsideThreads = 64;
inline constexpr unsigned kOutsideQueued = 256;

std::string outside_pool_full_text(std::string_view command);

// A queued outside call that found no thread within this long is refused
// unrun: its caller has long given up, and a save run that late could land
// over what the file holds by then.
inline constexpr std::chrono::milliseconds kOutsideQueueLimit{std::chrono::seconds(20)};
std::string outside_queue_expired_text(std::string_view command, std::chrono::milliseconds waited);

class CommandRuntime {
 public:
  explicit CommandRuntime(RuntimeSizes sizes);
  ~CommandRuntime();
  CommandRuntime(const CommandRuntime&) = delete;
  CommandRuntime& operator=(const CommandRuntime&) = delete;

  // A task on the worker pool. A task still queued when the runtime stops is
  // destroyed without running.
  void spawn(std::function<void()> task);
  // A task that runs on the blocking pool from the start.
  void spawn_blocking(std::function<void()> task);
  // A task on the outside pool; one refused (the pool is full or stopped) is
  // destroyed unrun.
  WorkerPool::Posted spawn_outside(std::function<void()> task);
  // The same on the network calls' own pool.
  WorkerPool::Posted spawn_network(std::function<void()> task);

  // Runs `work` on the blocking pool and waits for it (inline when the caller
  // already is a blocking-pool thread). Fails with a description of the worker
  // naming `task` when the work threw or the runtime stopped before it ran.
  Status run_blocking(std::string_view task, std::function<void()> work);

  // Stops the pools: queued work is dropped, running work gets until `limit`.
  // False when some was still running then: it is left to end by itself, and
  // what it uses must outlive it.
  bool stop(std::chrono::milliseconds limit);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quarrow::commands
