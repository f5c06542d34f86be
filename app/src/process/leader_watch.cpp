/*
 * Ends what a process leaves behind once it exits, using one background thread that sleeps in
 * epoll on a pidfd per leader. A caller registers a leader under the mutex; when its pidfd turns
 * readable, the thread moves the entry from the watched map to a list of timed kills. Each pass of
 * the loop then sends whatever is due, first TERM, later repeated KILL rounds. An eventfd
 * interrupts the sleep when a kill is queued from outside the thread or when the thread must stop.
 */
#include "process/leader_watch.hpp"

#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "platform/unique_fd.hpp"
#include "process/process_tree.hpp"

namespace quarrow::process {

namespace {

using LeaderClock = std::chrono::steady_clock;

// Members get this long after TERM to finish their own writes.
constexpr auto kLeaderGoneGrace = std::chrono::milliseconds(500);
constexpr auto kLeaderGoneKillPause = std::chrono::milliseconds(10);
// With the 10 ms pause, 50 rounds keep KILL going for roughly half a second, which catches
// children forked between two scans.
constexpr int kLeaderGoneKillRounds = 50;

class LeaderWatch {
 public:
  static LeaderWatch& instance() {
    static LeaderWatch watch;
    return watch;
  }

  void add(const ProcessHandlePtr& process) {
    UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, process->pid(), 0)));
    // Saved before the lock and anything else can overwrite errno.
    const int open_error = errno;
    // Held across both the epoll registration and the map insert: a leader that exits in between
    // makes the thread wait in leader_exited until its entry exists.
    std::lock_guard lock(mutex_);
    if (!pidfd) {
      // Already gone: what it left is ended now. Without pidfds (old
      // kernels) the owner's own limits stay the only ones.
      if (open_error == ESRCH) {
        queue_kill(process, marked_of(process), LeaderClock::now(), true);
        wake();
      }
      return;
    }
    if (!epoll_) return;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = pidfd.get();
    if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, pidfd.get(), &event) != 0) return;
    const int key = pidfd.get();
    // The descriptor number is a unique key only while the entry owns the pidfd and keeps it open.
    watched_[key] = Watched{process, marked_of(process), std::move(pidfd)};
  }

 private:
  // What finds the tree once its handle is gone: an owner that reaped the
  // leader and let the handle go before this thread came leaves the members
  // that only the mark finds (a child in its own session, holding no pipe).
  struct Marked {
    std::string mark;
    bool terminal = false;
  };
  struct Watched {
    std::weak_ptr<ProcessHandle> process;
    Marked marked;
    UniqueFd pidfd;
  };
  struct PendingKill {
    LeaderClock::time_point when;
    std::weak_ptr<ProcessHandle> process;
    Marked marked;
    bool term;  // the first signal; KILL rounds follow
    int rounds_left;
  };

  static Marked marked_of(const ProcessHandlePtr& process) {
    return {process->tree_mark(), process->terminal()};
  }

  static std::size_t signal(const PendingKill& entry, int sig) {
    if (auto process = entry.process.lock()) return process->signal_tree(sig);
    // Without a handle or a mark nothing identifies the tree, so 0 is returned and the KILL rounds
    // stop.
    if (entry.marked.mark.empty()) return 0;
    // Leader 0 turns off matching by pid, group and session, since the old id may belong to
    // another process by now.
    return signal_tree_members(collect_tree_members({0, entry.marked.terminal, entry.marked.mark}), sig);
  }

  LeaderWatch()
      : epoll_(::epoll_create1(EPOLL_CLOEXEC)),
        wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
        thread_([this](std::stop_token stop) { run(stop); }) {}

  void wake() {
    const std::uint64_t one = 1;
    if (wake_) (void)::write(wake_.get(), &one, sizeof one);
  }

  void queue_kill(std::weak_ptr<ProcessHandle> process, Marked marked, LeaderClock::time_point when,
                  bool term) {
    pending_.push_back(PendingKill{when, std::move(process), std::move(marked), term, kLeaderGoneKillRounds});
  }

  int wait_ms() {
    std::lock_guard lock(mutex_);
    // -1 lets epoll_wait sleep without a timeout, so a kill queued from another thread needs
    // wake() to be noticed.
    if (pending_.empty()) return -1;
    auto first = std::min_element(pending_.begin(), pending_.end(), [](const auto& a, const auto& b) {
                   return a.when < b.when;
                 })->when;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(first - LeaderClock::now());
    // An overdue kill gives 0 and is handled at once; the upper bound keeps the value within int.
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60000));
  }

  void leader_exited(int key) {
    std::lock_guard lock(mutex_);
    auto it = watched_.find(key);
    if (it == watched_.end()) return;
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, key, nullptr);
    queue_kill(std::move(it->second.process), std::move(it->second.marked), LeaderClock::now(), true);
    watched_.erase(it);
  }

  // Signals outside the lock: a tree kill reads /proc and may take a while.
  void run_due_kills() {
    std::vector<PendingKill> due;
    {
      std::lock_guard lock(mutex_);
      const auto now = LeaderClock::now();
      // Entries not yet due move to the front, so the due ones form a tail that can be moved out
      // and erased in one go.
      auto split =
          std::partition(pending_.begin(), pending_.end(), [&](const auto& p) { return p.when > now; });
      due.assign(std::make_move_iterator(split), std::make_move_iterator(pending_.end()));
      pending_.erase(split, pending_.end());
    }
    for (auto& entry : due) {
      const std::size_t signalled = signal(entry, entry.term ? SIGTERM : SIGKILL);
      // TERM is always followed by a KILL round, even if it reached nobody. KILL entries count
      // down from 50 and are dropped after the round at 1, or earlier when nothing was signalled.
      if (!entry.term && (signalled == 0 || entry.rounds_left <= 1)) continue;
      std::lock_guard lock(mutex_);
      pending_.push_back(PendingKill{
          LeaderClock::now() + (entry.term ? kLeaderGoneGrace : kLeaderGoneKillPause), entry.process,
          entry.marked, false, entry.term ? entry.rounds_left : entry.rounds_left - 1});
    }
  }

  void run(const std::stop_token& stop) {
    // Without this, a stop request would go unseen while epoll_wait sleeps with no timeout, and
    // joining the thread would hang.
    std::stop_callback on_stop(stop, [this] { wake(); });
    if (epoll_ && wake_) {
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.fd = wake_.get();
      ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, wake_.get(), &event);
    }
    while (!stop.stop_requested()) {
      epoll_event events[32];
      const int n = epoll_ ? ::epoll_wait(epoll_.get(), events, 32, wait_ms()) : -1;
      if (n < 0 && errno != EINTR) std::this_thread::sleep_for(kLeaderGoneKillPause);
      for (int i = 0; i < n; ++i) {
        if (events[i].data.fd == wake_.get()) {
          // Reading resets the counter; otherwise the level-triggered eventfd would stay readable
          // and the loop would spin.
          std::uint64_t count = 0;
          (void)::read(wake_.get(), &count, sizeof count);
          continue;
        }
        leader_exited(events[i].data.fd);
      }
      run_due_kills();
    }
  }

  std::mutex mutex_;
  UniqueFd epoll_;
  UniqueFd wake_;
  std::map<int, Watched> watched_;
  std::vector<PendingKill> pending_;
  std::jthread thread_;  // last: started once everything it uses exists
};

}  // namespace

void end_tree_with_leader(const ProcessHandlePtr& process) {
  if (process) LeaderWatch::instance().add(process);
}

}  // namespace quarrow::process
