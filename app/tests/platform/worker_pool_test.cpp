#include "platform/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

#include "support/gate.hpp"
#include "support/wait.hpp"

namespace quarrow {
namespace {

using std::chrono::milliseconds;

using quarrow_test::Gate;

// Counts how many of its copies were destroyed without being run.
struct Tracked {
  std::shared_ptr<std::atomic<int>> dropped;
  bool ran = false;
  Tracked(std::shared_ptr<std::atomic<int>> d) : dropped(std::move(d)) {}
  Tracked(Tracked&& o) noexcept : dropped(std::move(o.dropped)), ran(o.ran) {}
  Tracked(const Tracked& o) : dropped(o.dropped), ran(o.ran) {}
  ~Tracked() {
    if (dropped && !ran) ++*dropped;
  }
};

TEST(WorkerPool, RunsUpToItsThreadsAtOnceQueuesToItsBoundAndRefusesTheRest) {
  auto gate = std::make_shared<Gate>();
  auto dropped = std::make_shared<std::atomic<int>>(0);
  std::atomic<int> done{0};
  WorkerPool pool({2, 1});
  auto task = [&, gate, t = Tracked(dropped)]() mutable {
    t.ran = true;
    gate->wait();
    ++done;
  };
  EXPECT_EQ(pool.post(task), WorkerPool::Posted::Taken);
  EXPECT_EQ(pool.post(task), WorkerPool::Posted::Taken);
  ASSERT_TRUE(quarrow_test::wait_until([&] { return pool.running() == 2; }));
  EXPECT_EQ(pool.post(task), WorkerPool::Posted::Taken);  // waits for a thread
  EXPECT_EQ(pool.post(task), WorkerPool::Posted::Full);
  EXPECT_EQ(pool.running(), 2u);
  EXPECT_EQ(dropped->load(), 1);  // the refused copy went unrun
  gate->open();
  ASSERT_TRUE(quarrow_test::wait_until([&] { return done == 3; }));
  // Threads that ended their work take new work; nothing beyond the limit ran at once.
  EXPECT_EQ(pool.post(task), WorkerPool::Posted::Taken);
  ASSERT_TRUE(quarrow_test::wait_until([&] { return done == 4; }));
  EXPECT_TRUE(pool.stop(quarrow_test::kVerdictWait));
  EXPECT_EQ(pool.post(task), WorkerPool::Posted::Stopped);
}

TEST(WorkerPool, StopLeavesStuckWorkBehindWithinItsLimitAndDropsTheQueue) {
  auto gate = std::make_shared<Gate>();
  auto dropped = std::make_shared<std::atomic<int>>(0);
  auto finished = std::make_shared<std::promise<void>>();
  auto later = finished->get_future();
  {
    WorkerPool pool({1});
    ASSERT_EQ(pool.post([gate, finished] {
      gate->wait();
      finished->set_value();
    }),
              WorkerPool::Posted::Taken);
    ASSERT_TRUE(quarrow_test::wait_until([&] { return pool.running() == 1; }));
    ASSERT_EQ(pool.post([t = Tracked(dropped)]() mutable { t.ran = true; }), WorkerPool::Posted::Taken);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(pool.stop(milliseconds(200)));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, milliseconds(200));
    // Waiting for the stuck work, the stop would never end.
    EXPECT_LT(took, quarrow_test::kVerdictWait);
    EXPECT_EQ(dropped->load(), 1);  // the queued task went unrun
  }
  // The pool is gone; its stuck worker still ends cleanly once let go.
  gate->open();
  EXPECT_EQ(later.wait_for(quarrow_test::kVerdictWait), std::future_status::ready);
}

TEST(WorkerPool, TheLastOwnerMayStopItFromOneOfItsOwnThreads) {
  auto pool = std::make_shared<WorkerPool>(WorkerPool::Limits{2});
  // A stop that waited for its own thread would give up only at its limit.
  static constexpr auto kStopLimit = std::chrono::seconds(20);
  std::promise<bool> stopped;
  auto result = stopped.get_future();
  ASSERT_EQ(pool->post([&stopped, pool]() mutable {
    stopped.set_value(pool->stop(kStopLimit));
    pool.reset();
  }),
            WorkerPool::Posted::Taken);
  pool.reset();
  ASSERT_EQ(result.wait_for(quarrow_test::half_of(kStopLimit)), std::future_status::ready)
      << "stop waited for the thread it runs on";
  EXPECT_TRUE(result.get());
}

}  // namespace
}  // namespace quarrow
