#pragma once
// Buffers of many megabytes served in 2 MiB pages. Freed memory goes back to
// the system (freed_memory.hpp), so a large buffer is fresh memory on each use
// and each 4 KiB page of it costs a fault at its first write: on a virtual
// machine 20 MB of an answer took longer to fault in than to write. Where the
// system refuses the advice the pages stay small, and only as slow as before.

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace quarrow {

// Room for `bytes` characters in an empty text; in 2 MiB pages when the
// allocator maps it on its own, as glibc does a block this large.
void reserve_large(std::string& text, std::size_t bytes);

// A mapping of at least `bytes` on the boundary of a 2 MiB page, advised to
// be made of them, and its end; `map_large` throws std::bad_alloc.
void* map_large(std::size_t bytes);
void unmap_large(void* data, std::size_t bytes);

// Lists that grow to megabytes: from 256 KiB each block is mapped in 2 MiB
// pages, below it comes from the allocator.
template <class T>
struct LargeAllocator {
  using value_type = T;
  static constexpr std::size_t kLeastBytes = 256 * 1024;

  LargeAllocator() = default;
  template <class U>
  LargeAllocator(const LargeAllocator<U>&) {}

  T* allocate(std::size_t n) {
    if (n * sizeof(T) < kLeastBytes) return std::allocator<T>().allocate(n);
    return static_cast<T*>(map_large(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) {
    if (n * sizeof(T) < kLeastBytes) return std::allocator<T>().deallocate(p, n);
    unmap_large(p, n * sizeof(T));
  }
  template <class U>
  bool operator==(const LargeAllocator<U>&) const {
    return true;
  }
};

template <class T>
using LargeVector = std::vector<T, LargeAllocator<T>>;

// A block of its own mapping, in 2 MiB pages where the system has them: what
// the allocator's choice cannot promise (a thread's heap serves a large block
// from its own pages when it has room).
class LargeBlock {
 public:
  // Throws std::bad_alloc when nothing can be mapped.
  explicit LargeBlock(std::size_t bytes);
  ~LargeBlock();
  LargeBlock(LargeBlock&& other) noexcept;
  LargeBlock& operator=(LargeBlock&& other) noexcept;
  LargeBlock(const LargeBlock&) = delete;
  LargeBlock& operator=(const LargeBlock&) = delete;

  char* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace quarrow
