#pragma once
// Who holds the other end of a TCP connection over loopback. Both ends are
// sockets of this machine, so the kernel knows the peer socket's owner (as
// `ss -e` shows it): the Unix socket's SO_PEERCRED, for TCP.

#include <sys/types.h>

#include "platform/expected.hpp"
#include "platform/unique_fd.hpp"

namespace quarrow {

// Asks the kernel over a socket of its own, opened once, so a server that ran
// out of descriptors can still tell whose a connection is. One thread at a time.
class LoopbackPeers {
 public:
  LoopbackPeers();

  // The user who owns the peer socket of `connected_fd`, an IPv4 TCP socket
  // whose peer is on a loopback address; fails with the reason when the kernel
  // does not know it (the peer already went, or it is not a local socket).
  Expected<uid_t> owner(int connected_fd);

 private:
  UniqueFd diag_;
  int open_error_ = 0;
  unsigned sequence_ = 0;
};

}  // namespace quarrow
