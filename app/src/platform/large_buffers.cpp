#include "platform/large_buffers.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace quarrow {

namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;
// From here a block is mapped on its own anyway (freed_memory.cpp), and one
// 2 MiB page costs less to fault in than half as many bytes of small ones.
constexpr std::size_t kLeast = kLargePage / 2;
// What glibc adds around a mapped block: its chunk header and the rounding
// of the request; asked for this much less than whole pages, the mapping
// comes out at whole pages.
constexpr std::size_t kAllocatorOverhead = 64;

// MADV_COLLAPSE, which the C library's headers here may not name yet.
#ifdef MADV_COLLAPSE
constexpr int kCollapse = MADV_COLLAPSE;
#else
constexpr int kCollapse = 25;
#endif

}  // namespace

std::size_t large_buffer_bytes(std::size_t bytes) {
  if (bytes < kLeast) return bytes;
  return (bytes + kAllocatorOverhead + kLargePage - 1) / kLargePage * kLargePage - kAllocatorOverhead;
}

void advise_large_buffer(const void* data, std::size_t bytes) {
  if (bytes < kLeast) return;
  const auto start = reinterpret_cast<std::uintptr_t>(data) & ~std::uintptr_t{4095};
  const auto end = reinterpret_cast<std::uintptr_t>(data) + bytes;
  // Advice only: where it is refused the pages stay small.
  ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
  // The allocator wrote its header before the advice, so a block that starts
  // a large page has small ones there already; that one is remade whole.
  if ((start & (kLargePage - 1)) == 0 && start + kLargePage <= end)
    ::madvise(reinterpret_cast<void*>(start), kLargePage, kCollapse);
}

void reserve_large(std::string& text, std::size_t bytes) {
  // The text asks for one byte more than its capacity, for its end.
  text.reserve(large_buffer_bytes(bytes + 1) - 1);
  advise_large_buffer(text.data(), text.capacity() + 1);
}

}  // namespace quarrow
