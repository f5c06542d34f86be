#include "platform/open_file_limit.hpp"

#include <sys/resource.h>

#include <fstream>

namespace quarrow {

namespace {

// An unlimited hard limit still stops at the kernel's own ceiling.
rlim_t kernel_ceiling() {
  std::ifstream in("/proc/sys/fs/nr_open");
  rlim_t value = 0;
  if (in >> value && value > 0) return value;
  return 1 << 20;
}

// Written once in main before any thread starts, read in children.
bool g_raised = false;
struct rlimit g_started {};

}  // namespace

std::size_t raise_open_file_limit() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  rlim_t wanted = kernel_ceiling();
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) wanted = limit.rlim_max;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted) return open_file_limit();
  struct rlimit raised = limit;
  raised.rlim_cur = wanted;
  if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
    g_started = limit;
    g_raised = true;
  }
  return open_file_limit();
}

void restore_started_open_file_limit() {
  if (g_raised) (void)::setrlimit(RLIMIT_NOFILE, &g_started);
}

std::size_t open_file_limit() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur == RLIM_INFINITY) return static_cast<std::size_t>(kernel_ceiling());
  return static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace quarrow
