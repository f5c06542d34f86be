/*
 * Closes a held descriptor before taking the next, and repeats short writes until nothing is left.
 */
#include "platform/unique_fd.hpp"

#include <unistd.h>

#include <cerrno>

#include "platform/os_error.hpp"

namespace quarrow {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{os_error_text(errno)};
    }
    // After a short write, say 4 of 10 bytes, the loop sends the other 6.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace quarrow
