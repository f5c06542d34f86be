// The byte bound of the queue toward a slow reader: what it takes, what it
// refuses, and that its count follows what leaves it.
#include "platform/message_queue.hpp"

#include <gtest/gtest.h>

namespace quarrow {
namespace {

TEST(MessageQueue, TakesUpToItsBoundAndOneLargeMessageWhenEmpty) {
  MessageQueue q(10);
  EXPECT_TRUE(q.push(std::string(25, 'a')));  // alone, a large answer still goes out
  EXPECT_FALSE(q.push("b"));                  // behind it nothing more fits
  q.pop();
  EXPECT_EQ(q.bytes(), 0u);
  EXPECT_TRUE(q.push("12345"));
  EXPECT_TRUE(q.push("6789"));
  EXPECT_TRUE(q.push("0"));  // exactly the bound
  EXPECT_FALSE(q.push("x"));
  EXPECT_EQ(q.size(), 3u);
  EXPECT_EQ(q.bytes(), 10u);
  EXPECT_EQ(q.front(), "12345");
  q.pop();
  EXPECT_TRUE(q.push("xxxxx"));
  q.clear();
  EXPECT_TRUE(q.empty());
  EXPECT_EQ(q.bytes(), 0u);
}

// An answer is bounded by its command: behind one of any size the messages still fill the whole
// bound, and popping it changes nothing the bound counts.
TEST(MessageQueue, AnAnswerIsQueuedBesideTheBound) {
  MessageQueue q(10);
  q.push_answer(std::string(25, 'a'));
  EXPECT_EQ(q.bytes(), 0u);
  EXPECT_TRUE(q.push(std::string(8, 'b')));
  EXPECT_TRUE(q.push("cc"));
  EXPECT_FALSE(q.push("d"));
  q.push_answer("e");  // never refused, even at the bound
  EXPECT_EQ(q.size(), 4u);
  q.pop();
  EXPECT_EQ(q.bytes(), 10u);
  q.pop();
  EXPECT_EQ(q.bytes(), 2u);
  EXPECT_EQ(q.front(), "cc");
}

}  // namespace
}  // namespace quarrow
