#include "platform/lanes.hpp"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace quarrow {

namespace {

// A thread with nothing to do this long ends; the next call makes another.
constexpr std::chrono::seconds kIdleEnd{30};

struct ReadyTask {
  std::string lane;
  std::function<void()> task;
};

}  // namespace

struct Lanes::Shared {
  explicit Shared(unsigned max) : max_threads(max ? max : 1) {}
  struct Lane {
    unsigned running = 0;  // holding a permit: in `ready` or on a thread
    std::deque<std::function<void()>> queue;
  };
  mutable std::mutex mu;
  std::condition_variable work;   // a task is ready, or the lanes stopped
  std::condition_variable ended;  // a task ended
  std::map<std::string, Lane, std::less<>> lanes;
  std::deque<ReadyTask> ready;
  const unsigned max_threads;
  unsigned threads = 0;
  unsigned idle = 0;
  unsigned busy = 0;
  bool stopped = false;
};

namespace {

thread_local const Lanes::Shared* t_lanes = nullptr;

void lane_loop(std::shared_ptr<Lanes::Shared> shared);

// Under the lock: a thread for a ready task, when none is idle and there is room.
void start_thread_for_ready(const std::shared_ptr<Lanes::Shared>& shared) {
  if (shared->idle >= shared->ready.size() || shared->threads >= shared->max_threads) return;
  try {
    std::thread(lane_loop, shared).detach();
    ++shared->threads;
    ++shared->idle;
  } catch (const std::system_error&) {
    // No thread to be had now: the task waits for one that ends its work.
  }
}

void lane_loop(std::shared_ptr<Lanes::Shared> shared) {
  t_lanes = shared.get();
  std::unique_lock lock(shared->mu);
  for (;;) {
    if (!shared->work.wait_for(lock, kIdleEnd, [&] { return shared->stopped || !shared->ready.empty(); }))
      break;                           // idle for long
    if (shared->ready.empty()) break;  // stopped
    ReadyTask next = std::move(shared->ready.front());
    shared->ready.pop_front();
    --shared->idle;
    ++shared->busy;
    lock.unlock();
    try {
      next.task();
    } catch (...) {
      // A task answers its own failures; one that throws must not end the thread.
    }
    next.task = nullptr;  // what it holds goes before the lane hears it ended
    lock.lock();
    --shared->busy;
    ++shared->idle;
    auto it = shared->lanes.find(next.lane);
    if (it != shared->lanes.end()) {
      auto& lane = it->second;
      if (!lane.queue.empty() && !shared->stopped) {
        shared->ready.push_back({next.lane, std::move(lane.queue.front())});
        lane.queue.pop_front();
      } else {
        --lane.running;
        if (lane.running == 0 && lane.queue.empty()) shared->lanes.erase(it);
      }
    }
    shared->ended.notify_all();
  }
  --shared->idle;
  --shared->threads;
  shared->ended.notify_all();
}

}  // namespace

Lanes::Lanes(unsigned threads) : shared_(std::make_shared<Shared>(threads)) {}

Lanes::~Lanes() { (void)stop(std::chrono::milliseconds(0)); }

Lanes::Posted Lanes::post(std::string_view name, LaneLimits limits, std::function<void()> task) {
  std::unique_lock lock(shared_->mu);
  if (shared_->stopped) {
    lock.unlock();
    return Posted::Stopped;
  }
  auto it = shared_->lanes.find(name);
  if (it == shared_->lanes.end()) it = shared_->lanes.emplace(std::string(name), Shared::Lane{}).first;
  auto& lane = it->second;
  if (lane.running < std::max(1u, limits.running)) {
    ++lane.running;
    shared_->ready.push_back({it->first, std::move(task)});
    start_thread_for_ready(shared_);
    lock.unlock();
    shared_->work.notify_one();
    return Posted::Taken;
  }
  if (lane.queue.size() >= limits.queued) {
    lock.unlock();  // the refused task may answer someone as it goes
    return Posted::Full;
  }
  lane.queue.push_back(std::move(task));
  return Posted::Taken;
}

bool Lanes::stop(std::chrono::milliseconds limit) {
  std::deque<ReadyTask> ready;
  std::map<std::string, Shared::Lane, std::less<>> lanes;
  std::unique_lock lock(shared_->mu);
  shared_->stopped = true;
  ready.swap(shared_->ready);
  for (auto& [name, lane] : shared_->lanes) {
    if (lane.queue.empty()) continue;
    lanes[name].queue.swap(lane.queue);
  }
  shared_->work.notify_all();
  // Dropped tasks may answer someone as they go: not under the lock.
  lock.unlock();
  ready.clear();
  lanes.clear();
  lock.lock();
  // The last owner may let go on one of the lanes' own threads, which cannot wait for itself.
  const unsigned own = t_lanes == shared_.get() ? 1 : 0;
  return shared_->ended.wait_for(lock, limit, [&] { return shared_->busy <= own; });
}

unsigned Lanes::running(std::string_view name) const {
  std::lock_guard lock(shared_->mu);
  auto it = shared_->lanes.find(name);
  return it == shared_->lanes.end() ? 0 : it->second.running;
}

unsigned Lanes::running() const {
  std::lock_guard lock(shared_->mu);
  return shared_->busy;
}

}  // namespace quarrow
