#pragma once
// The asynchronous runtime of the commands: a worker pool for the tasks of the
// asynchronous commands and a blocking pool for their lengthy work. Boost.Asio
// stays inside command_runtime.cpp.

#include <functional>
#include <memory>
#include <string_view>

#include "platform/expected.hpp"

namespace quarrow::commands {

class CommandRuntime {
 public:
  // 0 picks a size from the machine.
  CommandRuntime(unsigned workers, unsigned blocking_threads);
  ~CommandRuntime();
  CommandRuntime(const CommandRuntime&) = delete;
  CommandRuntime& operator=(const CommandRuntime&) = delete;

  // A task on the worker pool. A task still queued when the runtime stops is
  // destroyed without running.
  void spawn(std::function<void()> task);
  // A task that runs on the blocking pool from the start.
  void spawn_blocking(std::function<void()> task);

  // Runs `work` on the blocking pool and waits for it (inline when the caller
  // already is a blocking-pool thread). Fails with a description of the worker
  // naming `task` when the work threw or the runtime stopped before it ran.
  Status run_blocking(std::string_view task, std::function<void()> work);

  // Stops both pools: running work finishes, queued work is dropped.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quarrow::commands
