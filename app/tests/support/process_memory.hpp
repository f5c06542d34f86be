#pragma once
// The memory a process holds, from /proc, and the most it held while a
// sampler ran: what the tests of bounded queues and streams measure.

#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <sstream>
#include <string>
#include <thread>

#include "support/programs.hpp"

namespace quarrow_test {

// The resident memory of a process; 0 once it is gone.
inline std::size_t resident_bytes(pid_t pid) {
  std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

// The largest resident memory of `pid` seen every 50 ms until stop().
class PeakSampler {
 public:
  explicit PeakSampler(pid_t pid)
      : thread_([this, pid] {
          while (!done_) {
            peak_ = std::max<std::size_t>(peak_, resident_bytes(pid));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
          }
        }) {}
  ~PeakSampler() { stop(); }
  PeakSampler(const PeakSampler&) = delete;
  PeakSampler& operator=(const PeakSampler&) = delete;
  std::size_t stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    return peak_;
  }

 private:
  std::atomic<bool> done_{false};
  std::atomic<std::size_t> peak_{0};
  std::thread thread_;
};

}  // namespace quarrow_test
