/*
 * Keeps recently used commit orders in one process-wide list under a lock, moving an entry to the
 * front when it is found and dropping entries from the back.
 */
#include "git/history_orders.hpp"

#include <algorithm>
#include <utility>

namespace quarrow::git {

HistoryOrders::Order HistoryOrders::find(const std::string& key) {
  auto kept = entries_.lock();
  // Failing to get the lock reads as a miss.
  if (!kept) return nullptr;
  const auto it = std::ranges::find(**kept, key, &Entry::key);
  if (it == (*kept)->end()) return nullptr;
  auto found = std::move(*it);
  (*kept)->erase(it);
  (*kept)->push_front(found);
  // The order is shared, so the caller's copy outlives its entry.
  return found.order;
}

void HistoryOrders::keep(std::string key, std::vector<std::string> order) {
  if (order.size() > kLargestKept) return;
  auto shared = std::make_shared<const std::vector<std::string>>(std::move(order));
  auto kept = entries_.lock();
  if (!kept) return;
  std::erase_if(**kept, [&](const Entry& e) { return e.key == key; });
  (*kept)->push_front({std::move(key), std::move(shared)});
  // Bounded by count and by ids in all: an id costs about 72 bytes kept.
  std::size_t ids = 0;
  for (const auto& e : **kept) ids += e.order->size();
  while ((*kept)->size() > kKept || ids > kLargestKept) {
    // Ends at the latest with the new order alone, which was checked above to fit.
    ids -= (*kept)->back().order->size();
    (*kept)->pop_back();
  }
}

void HistoryOrders::forget() {
  if (auto kept = entries_.lock()) (*kept)->clear();
}

HistoryOrders& history_orders() {
  // Built on first use, which C++ makes thread-safe.
  static HistoryOrders orders;
  return orders;
}

}  // namespace quarrow::git
