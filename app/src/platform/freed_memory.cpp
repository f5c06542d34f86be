#include "platform/freed_memory.hpp"

#include <malloc.h>

namespace quarrow {

void keep_little_freed_memory() {
  // A fixed threshold also stops glibc raising it after the first large free.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  mallopt(M_ARENA_MAX, 2);
}

void give_back_freed_memory() { malloc_trim(0); }

}  // namespace quarrow
