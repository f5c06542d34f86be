#pragma once
// A loopback TCP server that takes every connection and never says a word:
// an SSH host, a git remote or a server that accepts and then hangs.

#include <sys/socket.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/unique_fd.hpp"
#include "support/loopback_port.hpp"

namespace quarrow_test {

class SilentHost {
 public:
  SilentHost() : listener_(64) {
    acceptor_ = std::jthread([this](std::stop_token stop) {
      while (!stop.stop_requested()) {
        const int fd = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        std::lock_guard lock(mu_);
        held_.emplace_back(fd);
        ++accepted_;
      }
    });
  }
  ~SilentHost() {
    acceptor_.request_stop();
    listener_.shut();  // wakes the accept
  }
  std::uint16_t port() const { return listener_.port(); }
  std::size_t accepted() const { return accepted_.load(); }

 private:
  LoopbackListener listener_;
  std::atomic<std::size_t> accepted_{0};
  std::mutex mu_;
  std::vector<quarrow::UniqueFd> held_;
  std::jthread acceptor_;
};

}  // namespace quarrow_test
