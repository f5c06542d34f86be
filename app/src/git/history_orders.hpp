#pragma once
// The listed orders of the last few histories searched. The commits a commit
// reaches, and so their order, never change; a walk that lists them costs
// seconds on a large history without a commit graph, and a user searching
// types several queries in a row.

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/poison_mutex.hpp"

namespace quarrow::git {

class HistoryOrders {
 public:
  using Order = std::shared_ptr<const std::vector<std::string>>;
  static constexpr std::size_t kKept = 4;
  // The ids of all kept orders together; a larger order is not kept.
  static constexpr std::size_t kLargestKept = 1'500'000;

  // `key` names all an order depends on: the repository, the tip's id and
  // the shallow boundary.
  Order find(const std::string& key);
  // The least recently used orders go while more are kept than the bounds allow.
  void keep(std::string key, std::vector<std::string> order);
  // Every kept order goes, as at a start: a benchmark times a first listing.
  void forget();

 private:
  struct Entry {
    std::string key;
    Order order;
  };
  PoisonMutex<std::deque<Entry>> entries_;  // the most recently used first
};

HistoryOrders& history_orders();

}  // namespace quarrow::git
