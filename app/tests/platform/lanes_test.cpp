#include "platform/lanes.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "support/gate.hpp"
#include "support/wait.hpp"

namespace quarrow {
namespace {

using std::chrono::milliseconds;

using quarrow_test::Gate;

// A lane whose party never answers fills up and refuses, while another lane
// runs at once; its queued calls run in the order they came once a call ends.
TEST(Lanes, AStuckLaneRefusesItsOwnCallsAndLeavesTheOthersRunning) {
  Lanes lanes;
  auto gate = std::make_shared<Gate>();
  std::mutex mu;
  std::vector<int> order;
  auto stuck = [&, gate](int n) {
    return [&, gate, n] {
      gate->wait();
      std::lock_guard lock(mu);
      order.push_back(n);
    };
  };
  // One at a time, so the order the queued ones run in shows.
  const LaneLimits limits{1, 2};
  for (int n = 0; n < 3; ++n)
    EXPECT_EQ(lanes.post("files:/dead", limits, stuck(n)), Lanes::Posted::Taken) << n;
  EXPECT_EQ(lanes.post("files:/dead", limits, stuck(9)), Lanes::Posted::Full);
  ASSERT_TRUE(quarrow_test::wait_until([&] { return lanes.running() == 1; }));

  std::promise<void> other;
  ASSERT_EQ(lanes.post("files:/alive", limits, [&] { other.set_value(); }), Lanes::Posted::Taken);
  EXPECT_EQ(other.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready)
      << "another lane waited behind the stuck one";

  gate->open();
  ASSERT_TRUE(quarrow_test::wait_until([&] {
    std::lock_guard lock(mu);
    return order.size() == 3;
  }));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  ASSERT_TRUE(quarrow_test::wait_until([&] { return lanes.running("files:/dead") == 0; }));
  EXPECT_EQ(lanes.post("files:/dead", limits, [] {}), Lanes::Posted::Taken);
}

// The shared thread bound holds over all lanes: a call beyond it waits for a
// thread instead of being refused.
TEST(Lanes, AllLanesTogetherRunAtMostTheirThreads) {
  Lanes lanes(2);
  auto gate = std::make_shared<Gate>();
  std::atomic<int> at_once{0}, most{0}, done{0};
  auto task = [&, gate] {
    const int now = ++at_once;
    for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
    }
    gate->wait();
    --at_once;
    ++done;
  };
  for (const char* lane : {"a", "b", "c", "d"}) EXPECT_EQ(lanes.post(lane, {}, task), Lanes::Posted::Taken);
  ASSERT_TRUE(quarrow_test::wait_until([&] { return at_once == 2; }));
  EXPECT_EQ(most.load(), 2);
  gate->open();
  ASSERT_TRUE(quarrow_test::wait_until([&] { return done == 4; }));
  EXPECT_EQ(most.load(), 2);
}

// Stopping never waits past its limit for a call that does not return; the
// queued calls are dropped unrun, and the stuck one still ends cleanly later.
TEST(Lanes, StopLeavesAStuckCallBehindAndDropsTheQueue) {
  auto gate = std::make_shared<Gate>();
  auto finished = std::make_shared<std::promise<void>>();
  auto later = finished->get_future();
  std::atomic<bool> queued_ran{false};
  {
    Lanes lanes;
    ASSERT_EQ(lanes.post("x", {1, 4},
                         [gate, finished] {
                           gate->wait();
                           finished->set_value();
                         }),
              Lanes::Posted::Taken);
    ASSERT_TRUE(quarrow_test::wait_until([&] { return lanes.running() == 1; }));
    ASSERT_EQ(lanes.post("x", {1, 4}, [&] { queued_ran = true; }), Lanes::Posted::Taken);
    EXPECT_FALSE(lanes.stop(milliseconds(100)));
    EXPECT_EQ(lanes.post("y", {}, [] {}), Lanes::Posted::Stopped);
  }
  gate->open();
  EXPECT_EQ(later.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(queued_ran.load());
}

// A call set aside gives its place to the next queued call at once, and is
// counted apart until it returns; a lane, and all lanes of its group, refuse
// new calls once they hold their bound of calls set aside, while another
// group goes on; once the party answers, they take calls again.
TEST(Lanes, ACallSetAsideGivesItsPlaceBackAndTheBoundsHold) {
  Lanes lanes;
  auto gate = std::make_shared<Gate>();
  const LaneLimits limits{1, 4, 2, 3};
  std::atomic<int> started{0};
  std::vector<LaneTicketPtr> tickets;
  auto post_stuck = [&](std::string_view lane) {
    tickets.push_back(Lanes::ticket());
    return lanes.post(
        {lane, "ws"}, limits,
        [&, gate] {
          ++started;
          gate->wait();
        },
        tickets.back());
  };
  ASSERT_EQ(post_stuck("ws/mnt"), Lanes::Posted::Taken);
  ASSERT_EQ(post_stuck("ws/mnt"), Lanes::Posted::Taken);  // queued behind the first
  ASSERT_TRUE(quarrow_test::wait_until([&] { return started == 1; }));
  EXPECT_FALSE(lanes.set_aside(tickets[1])) << "a queued call was set aside";

  ASSERT_TRUE(lanes.set_aside(tickets[0]));
  EXPECT_FALSE(lanes.set_aside(tickets[0])) << "set aside twice";
  ASSERT_TRUE(quarrow_test::wait_until([&] { return started == 2; })) << "the queued call kept waiting";
  EXPECT_EQ(lanes.aside("ws"), 1u);
  EXPECT_FALSE(lanes.stuck(tickets[1]));
  ASSERT_TRUE(lanes.set_aside(tickets[1]));
  EXPECT_EQ(lanes.running("ws/mnt"), 0u) << "a call set aside still holds its place";

  // The lane holds its two: refused there, taken in another lane of the group.
  EXPECT_TRUE(lanes.stuck(tickets[1]));
  EXPECT_EQ(lanes.post({"ws/mnt", "ws"}, limits, [] {}), Lanes::Posted::Stuck);
  ASSERT_EQ(post_stuck("ws/other"), Lanes::Posted::Taken);
  ASSERT_TRUE(quarrow_test::wait_until([&] { return started == 3; }));
  ASSERT_TRUE(lanes.set_aside(tickets[2]));
  EXPECT_EQ(lanes.aside("ws"), 3u);
  EXPECT_EQ(lanes.post({"ws/third", "ws"}, limits, [] {}), Lanes::Posted::Stuck) << "the group's bound";
  std::promise<void> elsewhere;
  ASSERT_EQ(lanes.post({"other/x", "other"}, limits, [&] { elsewhere.set_value(); }), Lanes::Posted::Taken);
  EXPECT_EQ(elsewhere.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

  gate->open();
  ASSERT_TRUE(quarrow_test::wait_until([&] { return lanes.aside("ws") == 0; }));
  std::promise<void> again;
  ASSERT_EQ(lanes.post({"ws/mnt", "ws"}, limits, [&] { again.set_value(); }), Lanes::Posted::Taken);
  EXPECT_EQ(again.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
}  // namespace quarrow
