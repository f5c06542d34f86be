#pragma once
// How much freed memory the program's allocator keeps.

#include <functional>

namespace quarrow {

// Commands run on whichever worker thread is free, and an answer can run to many
// megabytes (a conversation, a year of usage). glibc gives threads arenas of their own
// and keeps what is freed in them, so every worker would go on holding the memory of
// the largest answer it ever built: blocks from 1 MiB up are mapped and unmapped
// instead, and the threads share two arenas, each keeping at most 4 MiB free at its
// top. Called first thing in main.
void keep_little_freed_memory();

// Hands what was freed back to the system, after a burst the program will
// not see again (a page's whole backlog let go at once, a page gone): each
// cache that holds still lets go of what it can first.
void give_back_freed_memory();

// A cache that lets go of its memory when the program gives it back, for as
// long as the step lives; `drop` must not call give_back_freed_memory.
class FreedMemoryStep {
 public:
  explicit FreedMemoryStep(std::function<void()> drop);
  ~FreedMemoryStep();
  FreedMemoryStep(const FreedMemoryStep&) = delete;
  FreedMemoryStep& operator=(const FreedMemoryStep&) = delete;

 private:
  friend void give_back_freed_memory();
  std::function<void()> drop_;
};

}  // namespace quarrow
