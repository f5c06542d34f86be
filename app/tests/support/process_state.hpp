#pragma once
// Whether a process still runs, as /proc tells it.

#include <sys/types.h>

#include <fstream>
#include <string>

namespace quarrow_test {

// Running and not a zombie (an orphan may wait a while for its reaper).
inline bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

}  // namespace quarrow_test
