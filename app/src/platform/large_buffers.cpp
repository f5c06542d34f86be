#include "platform/large_buffers.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

namespace quarrow {

namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;
// From here one 2 MiB page costs less to fault in than the small ones of the
// bytes asked.
constexpr std::size_t kLeast = 256 * 1024;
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

std::size_t whole_pages(std::size_t bytes) {
  return (std::max<std::size_t>(bytes, 1) + kLargePage - 1) / kLargePage * kLargePage;
}

// The bytes to ask the allocator for, at least `bytes`, so that its mapping
// is a whole number of 2 MiB pages.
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

}  // namespace

void reserve_large(std::string& text, std::size_t bytes) {
  // The text asks for one byte more than its capacity, for its end.
  text.reserve(large_buffer_bytes(bytes + 1) - 1);
  advise_large_buffer(text.data(), text.capacity() + 1);
}

void* map_large(std::size_t bytes) {
  const std::size_t size = whole_pages(bytes);
  // Mapped a page longer and cut to the boundary of one.
  const std::size_t mapped = size + kLargePage;
  void* at = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(at);
  const auto aligned = (start + kLargePage - 1) & ~(kLargePage - 1);
  if (aligned > start) ::munmap(at, aligned - start);
  const std::size_t tail = start + mapped - (aligned + size);
  if (tail) ::munmap(reinterpret_cast<void*>(aligned + size), tail);
  // Advice only: where it is refused the pages stay small.
  ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void unmap_large(void* data, std::size_t bytes) { ::munmap(data, whole_pages(bytes)); }

LargeBlock::LargeBlock(std::size_t bytes)
    : data_(static_cast<char*>(map_large(bytes))), size_(whole_pages(bytes)) {}

LargeBlock::~LargeBlock() {
  if (data_) unmap_large(data_, size_);
}

LargeBlock::LargeBlock(LargeBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

LargeBlock& LargeBlock::operator=(LargeBlock&& other) noexcept {
  if (this != &other) {
    if (data_) unmap_large(data_, size_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

}  // namespace quarrow
