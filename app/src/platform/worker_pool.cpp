#include "platform/worker_pool.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace quarrow {

struct WorkerPool::Shared {
  std::mutex mu;
  std::condition_variable work;   // a task came, or the pool stopped
  std::condition_variable ended;  // a task ended, or a thread left
  std::deque<std::function<void()>> queue;
  unsigned threads = 0;  // alive
  unsigned idle = 0;     // alive and waiting for work
  unsigned busy = 0;     // running a task
  bool stopped = false;
};

namespace {

thread_local const WorkerPool::Shared* t_pool = nullptr;

void work_loop(std::shared_ptr<WorkerPool::Shared> shared);

}  // namespace

WorkerPool::WorkerPool(Limits limits) : limits_(limits), shared_(std::make_shared<Shared>()) {
  if (limits_.threads == 0) limits_.threads = 1;
}

WorkerPool::~WorkerPool() { (void)stop(std::chrono::milliseconds(0)); }

WorkerPool::Posted WorkerPool::post(std::function<void()> task) {
  std::unique_lock lock(shared_->mu);
  if (shared_->stopped) return Posted::Stopped;
  const bool start = shared_->idle <= shared_->queue.size() && shared_->threads < limits_.threads;
  if (!start && shared_->idle <= shared_->queue.size() && shared_->queue.size() >= limits_.queued)
    return Posted::Full;
  if (start) {
    try {
      std::thread(work_loop, shared_).detach();
      ++shared_->threads;
      ++shared_->idle;
    } catch (const std::system_error&) {
      // No thread to be had: the work waits for one that is there, if any is.
      if (shared_->threads == 0) return Posted::Full;
    }
  }
  shared_->queue.push_back(std::move(task));
  lock.unlock();
  shared_->work.notify_one();
  return Posted::Taken;
}

bool WorkerPool::stop(std::chrono::milliseconds limit) {
  std::deque<std::function<void()>> dropped;
  std::unique_lock lock(shared_->mu);
  shared_->stopped = true;
  dropped.swap(shared_->queue);
  shared_->work.notify_all();
  // Dropped tasks may answer someone as they go: not under the lock.
  lock.unlock();
  dropped.clear();
  lock.lock();
  // The last owner may let go on one of the pool's own threads, which cannot wait for itself.
  const unsigned own = t_pool == shared_.get() ? 1 : 0;
  return shared_->ended.wait_for(lock, limit, [&] { return shared_->busy <= own; });
}

unsigned WorkerPool::running() const {
  std::lock_guard lock(shared_->mu);
  return shared_->busy;
}

namespace {

void work_loop(std::shared_ptr<WorkerPool::Shared> shared) {
  t_pool = shared.get();
  std::unique_lock lock(shared->mu);
  for (;;) {
    shared->work.wait(lock, [&] { return shared->stopped || !shared->queue.empty(); });
    if (shared->queue.empty()) break;  // stopped
    auto task = std::move(shared->queue.front());
    shared->queue.pop_front();
    --shared->idle;
    ++shared->busy;
    lock.unlock();
    try {
      task();
    } catch (...) {
      // A task answers its own failures; one that throws must not end the thread.
    }
    task = nullptr;  // what it holds goes before the pool hears it ended
    lock.lock();
    --shared->busy;
    ++shared->idle;
    shared->ended.notify_all();
  }
  --shared->idle;
  --shared->threads;
  shared->ended.notify_all();
}

}  // namespace

}  // namespace quarrow
