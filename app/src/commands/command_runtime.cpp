// The command runtime on worker pools that can be left behind.

#include "commands/command_runtime.hpp"

#include <algorithm>
#include <exception>
#include <future>
#include <string>
#include <thread>

namespace quarrow::commands {

namespace {

// Runs command work on two worker pools and a set of lanes, all owned by Impl. The spawn functions
// hand work over without waiting, while run_blocking waits for its work and turns an exception or
// a dropped task into error text. This per-thread flag marks threads that have run blocking-pool
// tasks, which lets a nested run_blocking recognise where it is. stop ends all three under one
// shared time limit.
thread_local bool t_on_blocking_pool = false;

// Zero means "not set": pick(0, 16) gives 16, pick(3, 16) gives 3.
unsigned pick(unsigned wanted, unsigned fallback) { return wanted ? wanted : fallback; }

// Rethrows the stored exception to reach its message; one not derived from std::exception leaves
// the text ending at "panicked".
std::string describe_failure(std::string_view task, std::exception_ptr failure) {
  std::string out = "task `";
  out.append(task).append("` panicked");
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    out.append(": ").append(e.what());
  } catch (...) {
  }
  return out;
}

std::string describe_cancelled(std::string_view task) {
  std::string out = "task `";
  out.append(task).append("` was cancelled");
  return out;
}

}  // namespace

std::string outside_pool_full_text() {
  return "未启动：等待文件、程序或服务器答复的操作已经太多。请等其中一些结束后再试。";
}

std::string outside_queue_expired_text(std::chrono::milliseconds waited) {
  std::string out = "未启动：它排在其他等待同一文件夹、程序或服务器的操作之后等了 ";
  // Whole seconds, rounded down but at least 1: 2999 ms reads as 2, 400 ms as 1.
  out.append(std::to_string(std::max<std::int64_t>(1, waited.count() / 1000))).append(" 秒。请再试一次。");
  return out;
}

std::string folder_unanswered_text(std::string_view folder, std::chrono::milliseconds limit) {
  std::string out = "“";
  out.append(folder.empty() ? std::string_view("文件夹") : folder)
      .append("”所在的文件系统在 ")
      .append(std::to_string(std::max<std::int64_t>(1, limit.count() / 1000)))
      .append(" 秒内没有答复（可能是失去响应的网络或 FUSE 挂载）。其他文件夹和工作区不受影响。");
  return out;
}

struct CommandRuntime::Impl {
  // Unset sizes follow `hw`: 8 gives 8 workers and 32 blocking threads, 2 gives the minimums of 4
  // and 16.
  explicit Impl(RuntimeSizes sizes, unsigned hw)
      : workers({pick(sizes.workers, std::max(4u, hw))}),
        // Blocking work waits on CLIs and networks, so its pool is deliberately wide.
        blocking({pick(sizes.blocking_threads, std::max(16u, 4 * hw))}),
        outside{pick(sizes.outside_threads, kLaneRunning), pick(sizes.outside_queued, kLaneQueued),
                kLaneAside, kLaneAsidePerWorkspace},
        network{pick(sizes.network_threads, kLaneRunning), pick(sizes.network_queued, kLaneQueued),
                kLaneAside, kLaneAsidePerWorkspace},
        lanes(kLaneThreads) {}
  WorkerPool workers;
  WorkerPool blocking;
  LaneLimits outside;
  LaneLimits network;
  Lanes lanes;
};

// hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
CommandRuntime::CommandRuntime(RuntimeSizes sizes)
    : impl_(std::make_unique<Impl>(sizes, std::max(1u, std::thread::hardware_concurrency()))) {}

CommandRuntime::~CommandRuntime() { (void)stop(std::chrono::milliseconds(0)); }

void CommandRuntime::spawn(std::function<void()> task) { (void)impl_->workers.post(std::move(task)); }

void CommandRuntime::spawn_blocking(std::function<void()> task) {
  (void)impl_->blocking.post([task = std::move(task)] {
    t_on_blocking_pool = true;
    task();
  });
}

// `network` only chooses which limits go with the post; both kinds enter the same Lanes object.
Lanes::Posted CommandRuntime::spawn_outside(LanePlace place, bool network, std::function<void()> task,
                                            LaneTicketPtr ticket) {
  return impl_->lanes.post(place, network ? impl_->network : impl_->outside, std::move(task),
                           std::move(ticket));
}

bool CommandRuntime::set_aside(const LaneTicketPtr& ticket) { return impl_->lanes.set_aside(ticket); }

bool CommandRuntime::lane_stuck(const LaneTicketPtr& ticket) const { return impl_->lanes.stuck(ticket); }

Status CommandRuntime::run_blocking(std::string_view task, std::function<void()> work) {
  // Already on a blocking-pool thread, the work runs in place. Queuing it and waiting would hold
  // this thread, and if every pool thread did so, none would be left to run the queued work.
  if (t_on_blocking_pool) {
    try {
      work();
      return {};
    } catch (...) {
      return Error{describe_failure(task, std::current_exception())};
    }
  }
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  auto posted = impl_->blocking.post([done, work = std::move(work)]() mutable {
    t_on_blocking_pool = true;
    try {
      work();
      done->set_value();
    } catch (...) {
      // Carries the exception to the waiting thread, where finished.get() rethrows it.
      done->set_exception(std::current_exception());
    }
  });
  if (posted != WorkerPool::Posted::Taken) return Error{describe_cancelled(task)};
  done.reset();  // the pool's copy alone keeps the promise: dropping it unrun breaks it
  try {
    finished.get();
    return {};
  } catch (const std::future_error& e) {
    // A broken promise means the task was destroyed before running, so it counts as cancelled;
    // other future errors count as failures.
    if (e.code() == std::future_errc::broken_promise) return Error{describe_cancelled(task)};
    return Error{describe_failure(task, std::current_exception())};
  } catch (...) {
    return Error{describe_failure(task, std::current_exception())};
  }
}

// The limit is one deadline for all three stops, not an allowance for each: if the first uses 300
// of 500 ms, about 200 remain. Once it has passed, left() gives zero, never a negative time.
bool CommandRuntime::stop(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  auto left = [&] {
    return std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                      until - std::chrono::steady_clock::now()));
  };
  // The blocking pool goes first: dropping its queued work wakes the tasks
  // that wait for it, so the others can then end.
  bool ended = impl_->blocking.stop(left());
  // The stop call stands left of `&&` so that it still runs when an earlier one returned false.
  ended = impl_->lanes.stop(left()) && ended;
  ended = impl_->workers.stop(left()) && ended;
  return ended;
}

}  // namespace quarrow::commands
