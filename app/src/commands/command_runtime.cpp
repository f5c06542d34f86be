// The command runtime on Boost.Asio thread pools.

#include "commands/command_runtime.hpp"

#include <algorithm>
#include <exception>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

namespace quarrow::commands {

namespace {

thread_local bool t_on_blocking_pool = false;

unsigned pick(unsigned wanted, unsigned fallback) { return wanted ? wanted : fallback; }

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

struct CommandRuntime::Impl {
  std::mutex mu;  // guards the pools against a concurrent stop
  // Each pool starts its threads on its first task: a program that has not
  // been asked anything yet holds none.
  unsigned worker_threads = 0;
  unsigned blocking_threads = 0;
  bool stopped = false;
  std::unique_ptr<boost::asio::thread_pool> worker_pool;
  std::unique_ptr<boost::asio::thread_pool> blocking_pool;

  // False once stopped; the handler is then destroyed unrun.
  template <class Fn>
  bool post(bool blocking, Fn&& fn) {
    std::lock_guard lock(mu);
    if (stopped) return false;
    auto& pool = blocking ? blocking_pool : worker_pool;
    if (!pool)
      pool = std::make_unique<boost::asio::thread_pool>(blocking ? blocking_threads : worker_threads);
    boost::asio::post(*pool, std::forward<Fn>(fn));
    return true;
  }
};

CommandRuntime::CommandRuntime(unsigned workers, unsigned blocking_threads)
    : impl_(std::make_unique<Impl>()) {
  unsigned hw = std::max(1u, std::thread::hardware_concurrency());
  impl_->worker_threads = pick(workers, std::max(4u, hw));
  // Blocking work waits on CLIs and networks, so its pool is deliberately wide.
  impl_->blocking_threads = pick(blocking_threads, std::max(16u, 4 * hw));
}

CommandRuntime::~CommandRuntime() { stop(); }

void CommandRuntime::spawn(std::function<void()> task) { impl_->post(false, std::move(task)); }

void CommandRuntime::spawn_blocking(std::function<void()> task) {
  impl_->post(true, [task = std::move(task)] {
    t_on_blocking_pool = true;
    task();
  });
}

Status CommandRuntime::run_blocking(std::string_view task, std::function<void()> work) {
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
  bool posted = impl_->post(true, [done, work = std::move(work)]() mutable {
    t_on_blocking_pool = true;
    try {
      work();
      done->set_value();
    } catch (...) {
      done->set_exception(std::current_exception());
    }
  });
  if (!posted) return Error{describe_cancelled(task)};
  done.reset();  // the pool's copy alone keeps the promise: dropping it unrun breaks it
  try {
    finished.get();
    return {};
  } catch (const std::future_error& e) {
    if (e.code() == std::future_errc::broken_promise) return Error{describe_cancelled(task)};
    return Error{describe_failure(task, std::current_exception())};
  } catch (...) {
    return Error{describe_failure(task, std::current_exception())};
  }
}

void CommandRuntime::stop() {
  std::unique_ptr<boost::asio::thread_pool> workers;
  std::unique_ptr<boost::asio::thread_pool> blocking;
  {
    std::lock_guard lock(impl_->mu);
    impl_->stopped = true;
    workers = std::move(impl_->worker_pool);
    blocking = std::move(impl_->blocking_pool);
  }
  if (workers) workers->stop();
  // The blocking pool goes first: dropping its queued work wakes the tasks
  // that wait for it, so the workers can then be joined.
  if (blocking) {
    blocking->stop();
    blocking->join();
    blocking.reset();
  }
  if (workers) workers->join();
}

}  // namespace quarrow::commands
