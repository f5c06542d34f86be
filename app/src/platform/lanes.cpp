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

}  // namespace

class LaneTicket {
 public:
  enum class State { Made, Queued, Running, Aside, Ended };
  State state = State::Made;  // under the lanes' lock
  std::string lane;
  std::string group;
};

namespace {

struct Entry {
  LaneTicketPtr ticket;
  std::function<void()> task;
};

}  // namespace

struct Lanes::Shared {
  explicit Shared(unsigned max) : max_threads(max ? max : 1) {}
  struct Lane {
    unsigned running = 0;  // holding a place: in `ready` or on a thread
    unsigned aside = 0;    // set aside, still on a thread
    LaneLimits limits;     // as the last call posted here gave them
    std::deque<Entry> queue;
  };
  mutable std::mutex mu;
  std::condition_variable work;   // a task is ready, or the lanes stopped
  std::condition_variable ended;  // a task ended
  std::map<std::string, Lane, std::less<>> lanes;
  std::map<std::string, unsigned, std::less<>> group_aside;
  std::deque<Entry> ready;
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

// Under the lock: the place a call held goes to the next queued call of its
// lane, or is free.
void pass_place_on(const std::shared_ptr<Lanes::Shared>& shared, Lanes::Shared::Lane& lane) {
  if (!lane.queue.empty() && !shared->stopped) {
    Entry next = std::move(lane.queue.front());
    lane.queue.pop_front();
    shared->ready.push_back(std::move(next));
    start_thread_for_ready(shared);
    shared->work.notify_one();
  } else {
    --lane.running;
  }
}

void forget_if_empty(Lanes::Shared& shared, decltype(Lanes::Shared::lanes)::iterator it) {
  const auto& lane = it->second;
  if (lane.running == 0 && lane.aside == 0 && lane.queue.empty()) shared.lanes.erase(it);
}

bool holds_its_aside(const Lanes::Shared& shared, const Lanes::Shared::Lane& lane, std::string_view group) {
  const auto it = shared.group_aside.find(group);
  const unsigned group_aside = it == shared.group_aside.end() ? 0 : it->second;
  return lane.aside >= std::max(1u, lane.limits.aside) ||
         group_aside >= std::max(1u, lane.limits.group_aside);
}

void lane_loop(std::shared_ptr<Lanes::Shared> shared) {
  t_lanes = shared.get();
  std::unique_lock lock(shared->mu);
  for (;;) {
    if (!shared->work.wait_for(lock, kIdleEnd, [&] { return shared->stopped || !shared->ready.empty(); }))
      break;                           // idle for long
    if (shared->ready.empty()) break;  // stopped
    Entry next = std::move(shared->ready.front());
    shared->ready.pop_front();
    next.ticket->state = LaneTicket::State::Running;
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
    const bool was_aside = next.ticket->state == LaneTicket::State::Aside;
    next.ticket->state = LaneTicket::State::Ended;
    auto it = shared->lanes.find(next.ticket->lane);
    if (it != shared->lanes.end()) {
      if (was_aside) {
        --it->second.aside;
        auto group = shared->group_aside.find(next.ticket->group);
        if (group != shared->group_aside.end() && --group->second == 0) shared->group_aside.erase(group);
      } else {
        pass_place_on(shared, it->second);
      }
      forget_if_empty(*shared, it);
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

LaneTicketPtr Lanes::ticket() { return std::make_shared<LaneTicket>(); }

Lanes::Posted Lanes::post(LanePlace place, LaneLimits limits, std::function<void()> task,
                          LaneTicketPtr ticket) {
  if (!ticket) ticket = Lanes::ticket();
  std::unique_lock lock(shared_->mu);
  if (shared_->stopped) {
    lock.unlock();
    return Posted::Stopped;
  }
  auto it = shared_->lanes.find(place.lane);
  if (it == shared_->lanes.end()) it = shared_->lanes.emplace(std::string(place.lane), Shared::Lane{}).first;
  auto& lane = it->second;
  lane.limits = limits;
  if (holds_its_aside(*shared_, lane, place.group)) {
    forget_if_empty(*shared_, it);
    lock.unlock();  // the refused task may answer someone as it goes
    return Posted::Stuck;
  }
  ticket->lane = it->first;
  ticket->group = std::string(place.group);
  if (lane.running < std::max(1u, limits.running)) {
    ++lane.running;
    ticket->state = LaneTicket::State::Queued;
    shared_->ready.push_back({std::move(ticket), std::move(task)});
    start_thread_for_ready(shared_);
    lock.unlock();
    shared_->work.notify_one();
    return Posted::Taken;
  }
  if (lane.queue.size() >= limits.queued) {
    lock.unlock();
    return Posted::Full;
  }
  ticket->state = LaneTicket::State::Queued;
  lane.queue.push_back({std::move(ticket), std::move(task)});
  return Posted::Taken;
}

bool Lanes::set_aside(const LaneTicketPtr& ticket) {
  if (!ticket) return false;
  std::lock_guard lock(shared_->mu);
  if (ticket->state != LaneTicket::State::Running) return false;
  auto it = shared_->lanes.find(ticket->lane);
  if (it == shared_->lanes.end()) return false;
  ticket->state = LaneTicket::State::Aside;
  ++it->second.aside;
  ++shared_->group_aside[ticket->group];
  pass_place_on(shared_, it->second);
  return true;
}

bool Lanes::stuck(const LaneTicketPtr& ticket) const {
  if (!ticket) return false;
  std::lock_guard lock(shared_->mu);
  auto it = shared_->lanes.find(ticket->lane);
  return it != shared_->lanes.end() && holds_its_aside(*shared_, it->second, ticket->group);
}

bool Lanes::stop(std::chrono::milliseconds limit) {
  std::deque<Entry> ready;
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

unsigned Lanes::aside(std::string_view group) const {
  std::lock_guard lock(shared_->mu);
  auto it = shared_->group_aside.find(group);
  return it == shared_->group_aside.end() ? 0 : it->second;
}

}  // namespace quarrow
