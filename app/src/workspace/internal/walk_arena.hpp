#pragma once
// What a walk keeps, side by side in a few large blocks: a name, a path and a
// sort key per entry, and each folder's list of entries. One allocation each
// cost more than the walk itself once several threads shared the allocator,
// and each fresh small page more again. A block never moves, so a view into it
// holds as long as the arena, moved or not.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/large_buffers.hpp"

namespace quarrow::workspace {

class WalkArena {
 public:
  // Room for `size` bytes, to be written and then kept by `commit(size)`.
  char* room(std::size_t size) {
    if (size > left_) grow(size);
    return at_;
  }
  std::string_view commit(std::size_t size) {
    const std::string_view kept(at_, size);
    at_ += size;
    left_ -= size;
    return kept;
  }
  std::string_view keep(std::string_view text) {
    char* to = room(text.size());
    if (!text.empty()) std::memcpy(to, text.data(), text.size());
    return commit(text.size());
  }

  // A copy of a list of plain items.
  template <class T>
  std::span<T> keep_all(std::span<const T> items) {
    static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= alignof(std::max_align_t));
    if (items.empty()) return {};
    const std::size_t pad = (alignof(T) - reinterpret_cast<std::uintptr_t>(at_) % alignof(T)) % alignof(T);
    if (pad + items.size_bytes() > left_) {
      grow(items.size_bytes());
    } else {
      commit(pad);
    }
    T* to = reinterpret_cast<T*>(room(items.size_bytes()));
    std::memcpy(static_cast<void*>(to), items.data(), items.size_bytes());
    commit(items.size_bytes());
    return {to, items.size()};
  }

 private:
  // The first block is one the allocator serves from its heap, for the many
  // walks of a few folders; the others are large pages (large_buffers.hpp),
  // one each or as many as one list takes.
  static constexpr std::size_t kFirstBlock = 64 * 1024;

  void grow(std::size_t size) {
    if (!first_ && size <= kFirstBlock) {
      first_.reset(new char[kFirstBlock]);
      at_ = first_.get();
      left_ = kFirstBlock;
      return;
    }
    blocks_.emplace_back(size);
    at_ = blocks_.back().data();
    left_ = blocks_.back().size();
  }

  std::unique_ptr<char[]> first_;
  std::vector<LargeBlock> blocks_;
  char* at_ = nullptr;
  std::size_t left_ = 0;
};

}  // namespace quarrow::workspace
