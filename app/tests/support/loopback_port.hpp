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

}  // namespace quarrow_test
