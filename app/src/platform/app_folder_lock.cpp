#include "platform/app_folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <atomic>
#include <cerrno>

#include "platform/os_error.hpp"

namespace quarrow {

namespace {

std::atomic<bool> writes_allowed{true};

}  // namespace

Expected<std::optional<AppFolderLock>> AppFolderLock::try_acquire(const std::string& dir) {
  // Close-on-exec: the CLIs and tools this process starts must not keep the
  // folder locked after it ends.
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return Error{os_error_text(errno)};
  for (;;) {
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return std::optional(AppFolderLock(std::move(fd)));
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return std::optional<AppFolderLock>();
    return Error{os_error_text(errno)};
  }
}

void set_app_folder_writes_allowed(bool allowed) { writes_allowed.store(allowed); }

Status app_folder_writes_allowed() {
  if (!writes_allowed.load()) return Error{kAppFolderHeldElsewhere};
  return {};
}

}  // namespace quarrow
