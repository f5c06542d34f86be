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

}  // namespace
}  // namespace quarrow
