#pragma once
// Waiting for a condition instead of for a fixed time.

#include <chrono>
#include <thread>

#include "support/time_bound.hpp"

namespace quarrow_test {

// True as soon as `pred` holds; false when it still does not after `limit`.
template <class Pred>
bool wait_until(Pred pred, std::chrono::milliseconds limit = kVerdictWait) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pred();
}

}  // namespace quarrow_test
