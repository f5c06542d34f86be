#include "platform/freed_memory.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>

namespace quarrow {
namespace {

long thread_page_faults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

// A block taken, written through and freed, as a long reply's row is at each stream update.
void use_block(std::size_t size) {
  auto* block = static_cast<char*>(std::malloc(size));
  ASSERT_NE(block, nullptr);
  std::memset(block, 'x', size);
  asm volatile("" : : "r"(block) : "memory");  // the writes stay
  std::free(block);
}

// Under the mapping threshold a freed block stays with the heap, so the next
// one of its size finds its pages there instead of faulting fresh ones in.
TEST(FreedMemory, BlocksUnderAMegabyteFreedOverAndOverFaultNoFreshPages) {
  keep_little_freed_memory();
  for (std::size_t size : {std::size_t{256} << 10, std::size_t{900} << 10}) {
    use_block(size);  // its pages come in once
    const long before = thread_page_faults();
    for (int i = 0; i < 50; ++i) use_block(size);
    EXPECT_LT(thread_page_faults() - before, 10) << size << " bytes";
  }
}

}  // namespace
}  // namespace quarrow
