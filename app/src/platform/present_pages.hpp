#pragma once
// Room that is about to be written all over, brought in at once. On some
// machines (virtual ones above all) each first touch of a fresh page costs
// microseconds; one call that makes a large array's pages present costs a
// small part of that.

#include <cstddef>
#include <memory_resource>
#include <vector>

namespace quarrow {

// The whole pages inside [begin, begin + bytes) are made present and
// writable; a kernel without the call leaves them to be touched as before.
void make_pages_present(void* begin, std::size_t bytes);

// Room for `count` elements, its pages present.
template <class T>
void reserve_present(std::vector<T>& v, std::size_t count) {
  v.reserve(count);
  make_pages_present(v.data() + v.size(), (v.capacity() - v.size()) * sizeof(T));
}

// Room from the heap with its pages made present, for large blocks that are
// written all over (such as a monotonic resource's).
std::pmr::memory_resource* present_pages_resource();

}  // namespace quarrow
