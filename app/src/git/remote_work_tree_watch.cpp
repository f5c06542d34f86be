/*
 * Polls a remote work tree from one thread: each round runs the fingerprint script on the host and
 * compares its digest with the last one read. The first digest is only a baseline; a later one
 * that differs emits the event. A round starts only while the lease is live, and remote_watch_wait
 * sets the pause after it. Other threads steer the loop only through renew and read its progress
 * from two atomics.
 */
#include "git/remote_work_tree_watch.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "git/git_runner.hpp"
#include "git/remote_scripts.hpp"
#include "git/work_tree_watch.hpp"
#include "records/record_kit.hpp"

namespace quarrow::git {

namespace {

using RemoteClock = std::chrono::steady_clock;

// The digest is one line; anything longer is not the script's answer.
constexpr std::size_t kDigestCap = 4096;

// The host ends its own git a little before the poll's deadline here.
std::chrono::milliseconds host_limit(const RemoteWatchLimits& limits) { return limits.poll_limit * 3 / 4; }

}  // namespace

std::chrono::milliseconds remote_watch_wait(const RemoteWatchLimits& limits, std::chrono::milliseconds took,
                                            unsigned failures) {
  // With the default limits a 500 ms poll waits 2 s, and 16 s after three failures. The loop stops
  // doubling once max_gap is reached, so a long run of failures cannot overflow; the last min cuts
  // 64 s down to 60 s.
  auto wait = std::max(limits.period, took);
  for (unsigned i = 0; i < failures && wait < limits.max_gap; ++i) wait *= 2;
  return std::min(wait, limits.max_gap);
}

class RemoteWorkTreeWatch {
 public:
  RemoteWorkTreeWatch(process::RemoteTarget target, std::string project_root, EventSinkPtr app,
                      RemoteWatchLimits limits)
      : target_(std::move(target)),
        project_root_(std::move(project_root)),
        app_(std::move(app)),
        limits_(limits),
        renewed_(RemoteClock::now()) {
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
  }

  void renew() {
    {
      // Written under the mutex that run checks the lease with, so a renewal cannot fall between
      // that check and the sleep.
      std::lock_guard lock(mutex_);
      renewed_ = RemoteClock::now();
    }
    wake_.notify_all();
  }

  const process::RemoteTarget& target() const { return target_; }
  std::size_t polls() const { return polls_.load(); }
  bool ready() const { return ready_.load(); }

 private:
  // The host's digest, or nothing when the run failed or met a bound.
  std::optional<std::string> digest(const std::stop_token& stop) const {
    const process::RunBounds bounds(process::Deadline{limits_.poll_limit}, process::OutputCap{kDigestCap},
                                    stop);
    // The script's only argument is the host's own limit in milliseconds: 15000 for the default
    // poll_limit of 20000.
    auto ran =
        process::run_python_on_target(target_, scripts::with_git_reads(scripts::work_tree_fingerprint_py),
                                      {std::to_string(host_limit(limits_).count())}, bounds);
    if (!ran || !ran->success) return std::nullopt;
    return trim_text(ran->stdout_text);
  }

  void run(std::stop_token stop) {
    std::optional<std::string> last;
    unsigned failures = 0;
    while (!stop.stop_requested()) {
      {
        // Unwatched: nothing runs until a page asks again.
        std::unique_lock lock(mutex_);
        // On a stop this returns the predicate's value, so with a live lease it goes on to digest;
        // the stop check after that call ends the loop.
        if (!wake_.wait(lock, stop, [&] { return RemoteClock::now() - renewed_ < limits_.lease; })) break;
      }
      const auto started = RemoteClock::now();
      auto current = digest(stop);
      const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(RemoteClock::now() - started);
      // A poll cut short by the stop counts neither as a failure nor as a change.
      if (stop.stop_requested()) break;
      if (current) {
        failures = 0;
        // A failed poll leaves last as it was, so a change made while the host was out of reach is
        // still noticed by the next digest that arrives.
        if (last && *current != *last)
          app_->emit(kWorkTreeChangedEvent.name,
                     records::to_json_compact(WorkTreeChangedEvent{project_root_}));
        last = std::move(current);
        ready_ = true;
      } else {
        ++failures;
      }
      ++polls_;
      // The predicate is false throughout, so only the timeout or a stop ends this pause; a
      // renewal's notify does not shorten it.
      std::unique_lock lock(mutex_);
      (void)wake_.wait_for(lock, stop, remote_watch_wait(limits_, took, failures), [] { return false; });
    }
  }

  const process::RemoteTarget target_;
  const std::string project_root_;
  EventSinkPtr app_;
  const RemoteWatchLimits limits_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  // Guarded by mutex_ once the thread runs. It starts at construction time, so the first poll
  // needs no renew.
  RemoteClock::time_point renewed_;
  std::atomic<std::size_t> polls_{0};
  std::atomic<bool> ready_{false};
  // Last: it stops and is joined before the rest goes.
  std::jthread thread_;
};

std::shared_ptr<RemoteWorkTreeWatch> start_remote_work_tree_watch(process::RemoteTarget target,
                                                                  std::string project_root, EventSinkPtr app,
                                                                  RemoteWatchLimits limits) {
  return std::make_shared<RemoteWorkTreeWatch>(std::move(target), std::move(project_root), std::move(app),
                                               limits);
}

void renew_remote_work_tree_watch(RemoteWorkTreeWatch& watch) { watch.renew(); }

const process::RemoteTarget& remote_work_tree_watch_target(const RemoteWorkTreeWatch& watch) {
  return watch.target();
}

std::size_t remote_work_tree_watch_polls(const RemoteWorkTreeWatch& watch) { return watch.polls(); }

bool remote_work_tree_watch_ready(const RemoteWorkTreeWatch& watch) { return watch.ready(); }

}  // namespace quarrow::git
