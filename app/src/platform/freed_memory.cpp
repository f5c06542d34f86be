#include "platform/freed_memory.hpp"

#include <malloc.h>

namespace quarrow {

void keep_little_freed_memory() {
  // A fixed threshold also stops glibc raising it after the first large free.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  // A fixed threshold leaves the trim one at 128 KiB: every block freed under a
  // megabyte (a long reply's row, as SQLite builds it at each stream update)
  // would shrink the heap, and the next update fault its pages in again.
  mallopt(M_TRIM_THRESHOLD, 4 << 20);
  mallopt(M_ARENA_MAX, 2);
}

void give_back_freed_memory() { malloc_trim(0); }

}  // namespace quarrow
