#include "platform/present_pages.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace quarrow {

void make_pages_present(void* begin, std::size_t bytes) {
#if defined(MADV_POPULATE_WRITE)
  // Small room is not worth a call.
  constexpr std::size_t kWorthIt = 256 * 1024;
  if (bytes < kWorthIt) return;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(begin);
  const std::uintptr_t lo = (start + page - 1) & ~(page - 1);
  const std::uintptr_t hi = (start + bytes) & ~(page - 1);
  // A refusal (an older kernel, memory short) only leaves the pages to be
  // faulted in one by one.
  if (hi > lo) (void)::madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_POPULATE_WRITE);
#else
  (void)begin;
  (void)bytes;
#endif
}

}  // namespace quarrow
