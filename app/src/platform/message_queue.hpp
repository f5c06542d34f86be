#pragma once
// Messages waiting for a slow reader (a page's socket, a process's stdin),
// bounded by the bytes they hold: a reader that stops reading costs the
// program no more than the bound, and its owner learns when the bound is
// passed so it can close the reader rather than wait on it.

#include <algorithm>
#include <cstddef>
#include <deque>
#include <string>

namespace quarrow {

class MessageQueue {
 public:
  explicit MessageQueue(std::size_t limit) : limit_(limit) {}

  // False, and nothing queued, when the message would take the queue past
  // its bound. A message to an empty queue is always taken, so one large
  // answer still goes out.
  bool push(std::string message) {
    if (!queue_.empty() && message.size() > limit_ - std::min(bytes_, limit_)) return false;
    bytes_ += message.size();
    queue_.push_back(std::move(message));
    return true;
  }
  const std::string& front() const { return queue_.front(); }
  void pop() {
    bytes_ -= queue_.front().size();
    queue_.pop_front();
  }
  // Lets go of everything queued, its memory too.
  void clear() {
    std::deque<std::string>().swap(queue_);
    bytes_ = 0;
  }
  bool empty() const { return queue_.empty(); }
  std::size_t size() const { return queue_.size(); }
  std::size_t bytes() const { return bytes_; }
  std::size_t limit() const { return limit_; }

 private:
  std::size_t limit_;
  std::size_t bytes_ = 0;
  std::deque<std::string> queue_;
};

}  // namespace quarrow
