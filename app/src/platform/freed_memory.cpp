#include "platform/freed_memory.hpp"

#include <malloc.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace quarrow {
namespace {

struct Steps {
  std::mutex mu;
  std::vector<FreedMemoryStep*> steps;
};

Steps& steps() {
  static Steps* s = new Steps;  // outlives every static that holds a step
  return *s;
}

}  // namespace

FreedMemoryStep::FreedMemoryStep(std::function<void()> drop) : drop_(std::move(drop)) {
  std::lock_guard lock(steps().mu);
  steps().steps.push_back(this);
}

FreedMemoryStep::~FreedMemoryStep() {
  std::lock_guard lock(steps().mu);
  std::erase(steps().steps, this);
}

void keep_little_freed_memory() {
  // A fixed threshold also stops glibc raising it after the first large free.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  // A fixed threshold leaves the trim one at 128 KiB: every block freed under a
  // megabyte (a long reply's row, as SQLite builds it at each stream update)
  // would shrink the heap, and the next update fault its pages in again.
  mallopt(M_TRIM_THRESHOLD, 4 << 20);
  mallopt(M_ARENA_MAX, 2);
}

void give_back_freed_memory() {
  {
    std::lock_guard lock(steps().mu);
    for (FreedMemoryStep* step : steps().steps) step->drop_();
  }
  malloc_trim(0);
}

}  // namespace quarrow
