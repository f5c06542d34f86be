#pragma once
// Messages waiting for a slow reader (a page's socket, a process's stdin),
// bounded by the bytes they hold: a reader that stops reading costs the
// program no more than the bound, and its owner learns when the bound is
// passed so it can close the reader rather than wait on it. Answers the
// reader asked for are queued beside the bound: each is bounded by what asked
// for it, and what queues behind one must not close its reader.

#include <algorithm>
#include <cstddef>
#include <deque>
#include <string>

namespace quarrow {

class MessageQueue {
 public:
  explicit MessageQueue(std::size_t limit) : limit_(limit) {}

  // False, and nothing queued, when the message would take the queue past
  // its bound. A message to a queue holding nothing bounded is always taken,
  // so one large message still goes out.
  bool push(std::string message) {
    if (bytes_ > 0 && message.size() > limit_ - std::min(bytes_, limit_)) return false;
    bytes_ += message.size();
    queue_.push_back({std::move(message), true});
    return true;
  }
  // Always taken, and not counted against the bound.
  void push_answer(std::string message) { queue_.push_back({std::move(message), false}); }
  const std::string& front() const { return queue_.front().text; }
  void pop() {
    if (queue_.front().bounded) bytes_ -= queue_.front().text.size();
    queue_.pop_front();
  }
  // Lets go of everything queued, its memory too.
  void clear() {
    std::deque<Entry>().swap(queue_);
    bytes_ = 0;
  }
  bool empty() const { return queue_.empty(); }
  std::size_t size() const { return queue_.size(); }
  // What the bounded messages hold.
  std::size_t bytes() const { return bytes_; }
  std::size_t limit() const { return limit_; }

 private:
  struct Entry {
    std::string text;
    bool bounded;
  };
  std::size_t limit_;
  std::size_t bytes_ = 0;
  std::deque<Entry> queue_;
};

}  // namespace quarrow
