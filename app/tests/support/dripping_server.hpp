#pragma once
// A loopback HTTP server that answers every request with its headers at once
// and then its body one byte every half second, for as long as the test runs:
// a feed or a server that is slow without ever going silent.

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_port.hpp"

namespace quarrow_test {

class DrippingServer {
 public:
  DrippingServer() {
    acceptor_ = std::jthread([this](std::stop_token stop) {
      while (!stop.stop_requested()) {
        const int fd = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        ++accepted_;
        std::lock_guard lock(mu_);
        drips_.emplace_back([this, fd](std::stop_token drip) { serve(fd, drip); });
      }
    });
  }
  ~DrippingServer() {
    acceptor_.request_stop();
    listener_.shut();
    acceptor_.join();
    std::lock_guard lock(mu_);
    drips_.clear();  // each stops and joins
  }
  std::uint16_t port() const { return listener_.port(); }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port()) + "/" + path;
  }
  // Connections taken so far.
  std::size_t accepted() const { return accepted_.load(); }

 private:
  static void serve(int fd, const std::stop_token& stop) {
    char request[4096];
    (void)::recv(fd, request, sizeof request, 0);
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000000\r\n\r\n";
    (void)::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    while (!stop.stop_requested()) {
      if (::send(fd, " ", 1, MSG_NOSIGNAL) != 1) break;
      for (int i = 0; i < 10 && !stop.stop_requested(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::close(fd);
  }

  LoopbackListener listener_{64};
  std::atomic<std::size_t> accepted_{0};
  std::mutex mu_;
  std::vector<std::jthread> drips_;
  std::jthread acceptor_;
};

}  // namespace quarrow_test
