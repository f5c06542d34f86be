#pragma once
// A loopback TCP port nobody listens on for as long as the object lives:
// bound to the number the system hands out but not listening, so a connect
// is refused and no other program can take the port meanwhile.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

#include "platform/unique_fd.hpp"

namespace quarrow_test {

class ClosedLoopbackPort {
 public:
  ClosedLoopbackPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ && ::bind(fd_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port_ = ntohs(a.sin_port);
  }
  // 0 when no socket could be bound.
  std::uint16_t port() const { return port_; }

 private:
  quarrow::UniqueFd fd_;
  std::uint16_t port_ = 0;
};

// A loopback TCP socket listening on the number the system hands out; the
// caller accepts on fd().
class LoopbackListener {
 public:
  explicit LoopbackListener(int backlog = 16) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ && ::bind(fd_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::listen(fd_.get(), backlog) == 0 &&
        ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port_ = ntohs(a.sin_port);
  }
  int fd() const { return fd_.get(); }
  // 0 when no socket could listen.
  std::uint16_t port() const { return port_; }
  // Wakes a thread blocked in accept on fd().
  void shut() const { ::shutdown(fd_.get(), SHUT_RDWR); }

 private:
  quarrow::UniqueFd fd_;
  std::uint16_t port_ = 0;
};

}  // namespace quarrow_test
