#pragma once
// Short texts kept side by side in a few large blocks: a walk meets a name, a
// path and a sort key per entry, and one allocation each cost more than the
// walk itself once several threads shared the allocator. A block never moves,
// so a view into it holds as long as the arena, moved or not.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/large_buffers.hpp"

namespace quarrow::workspace {

class TextArena {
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

 private:
  // Blocks double up to one large page (large_buffers.hpp).
  static constexpr std::size_t kFirstBlock = 4096;
  static constexpr std::size_t kLargestBlock = std::size_t{1} << 20;

  void grow(std::size_t size) {
    const std::size_t bytes = large_buffer_bytes(std::max(size, next_));
    next_ = std::min(next_ * 2, kLargestBlock);
    blocks_.emplace_back(new char[bytes]);
    at_ = blocks_.back().get();
    left_ = bytes;
    advise_large_buffer(at_, bytes);
  }

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* at_ = nullptr;
  std::size_t left_ = 0;
  std::size_t next_ = kFirstBlock;
};

}  // namespace quarrow::workspace
