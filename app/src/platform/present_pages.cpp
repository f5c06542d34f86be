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

namespace {

class PresentPagesResource final : public std::pmr::memory_resource {
  void* do_allocate(std::size_t bytes, std::size_t alignment) override {
    void* room = std::pmr::new_delete_resource()->allocate(bytes, alignment);
    make_pages_present(room, bytes);
    return room;
  }
  void do_deallocate(void* room, std::size_t bytes, std::size_t alignment) override {
    std::pmr::new_delete_resource()->deallocate(room, bytes, alignment);
  }
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
};

}  // namespace

std::pmr::memory_resource* present_pages_resource() {
  static PresentPagesResource resource;
  return &resource;
}

}  // namespace quarrow
