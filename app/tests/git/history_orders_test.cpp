// The kept orders of searched histories stay within their bounds: a few
// histories, and a bounded number of ids in all.

#include "git/history_orders.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarrow::git {
namespace {

std::vector<std::string> ids(std::size_t n) { return std::vector<std::string>(n); }

TEST(HistoryOrders, KeepAFewHistoriesAndABoundedNumberOfIds) {
  HistoryOrders orders;
  for (std::size_t i = 0; i <= HistoryOrders::kKept; ++i) orders.keep("h" + std::to_string(i), ids(10));
  EXPECT_EQ(orders.find("h0"), nullptr) << "the least recently used goes";
  ASSERT_NE(orders.find("h1"), nullptr);
  EXPECT_EQ(orders.find("h1")->size(), 10u);

  orders.keep("too large", ids(HistoryOrders::kLargestKept + 1));
  EXPECT_EQ(orders.find("too large"), nullptr);

  // Two large orders together pass the bound: the older one goes, and the
  // recently used small ones stay.
  const std::size_t large = HistoryOrders::kLargestKept / 2 + 1;
  orders.keep("large a", ids(large));
  orders.find("h1");
  orders.keep("large b", ids(large));
  EXPECT_EQ(orders.find("large a"), nullptr);
  EXPECT_NE(orders.find("large b"), nullptr);
  EXPECT_NE(orders.find("h1"), nullptr);

  orders.keep("h1", ids(3));
  EXPECT_EQ(orders.find("h1")->size(), 3u) << "a history kept again replaces its order";
}

}  // namespace
}  // namespace quarrow::git
