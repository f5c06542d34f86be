#pragma once
// Buffers of many megabytes served in 2 MiB pages. Blocks from 1 MiB up are
// mapped afresh for each use (freed_memory.hpp), and each 4 KiB page of them
// then costs a fault at its first write: on a virtual machine 20 MB of an
// answer took longer to fault in than to write. A block the allocator maps
// as a whole number of 2 MiB pages lies on their boundary, and once advised
// is faulted in a 2 MiB page at a time. Anything else only stays as slow.

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace quarrow {

// The bytes to ask the allocator for, at least `bytes`, so that its mapping
// is a whole number of 2 MiB pages; `bytes` itself below 1 MiB.
std::size_t large_buffer_bytes(std::size_t bytes);

// Advises the pages of [data, data + bytes) to be 2 MiB ones.
void advise_large_buffer(const void* data, std::size_t bytes);

// Room for `bytes` characters in an empty text.
void reserve_large(std::string& text, std::size_t bytes);

// Room for `count` items in an empty list.
template <class T>
void reserve_large(std::vector<T>& items, std::size_t count) {
  const std::size_t bytes = large_buffer_bytes(count * sizeof(T));
  items.reserve(std::max(count, bytes / sizeof(T)));
  advise_large_buffer(items.data(), items.capacity() * sizeof(T));
}

}  // namespace quarrow
