#include "platform/instance_lock.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <string_view>

#include "platform/atomic_file.hpp"
#include "platform/data_dir.hpp"
#include "platform/os_error.hpp"

namespace quarrow {

namespace {

// Open-file-description locks: unlike classic record locks they belong to the
// open file, so no other descriptor of the same file in this process drops them.
struct flock whole_file(short type) {
  struct flock l {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_start = 0;
  l.l_len = 0;
  return l;
}

std::atomic<bool> g_left_to_program{false};

}  // namespace

Expected<std::optional<InstanceLock>> InstanceLock::acquire(const std::string& data_dir) {
  const std::string path = join_path(data_dir, kInstanceLockFile);
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return Error{os_error_text(errno)};
  struct flock l = whole_file(F_WRLCK);
  if (::fcntl(fd.get(), F_OFD_SETLK, &l) != 0) {
    if (errno == EAGAIN || errno == EACCES) return std::optional<InstanceLock>{};
    return Error{os_error_text(errno)};
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd.get(), 0) != 0 || ::pwrite(fd.get(), pid.data(), pid.size(), 0) < 0)
    return Error{os_error_text(errno)};
  return std::optional<InstanceLock>(InstanceLock(std::move(fd)));
}

std::optional<pid_t> instance_lock_holder(const std::string& data_dir) {
  const std::string path = join_path(data_dir, kInstanceLockFile);
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return std::nullopt;
  struct flock l = whole_file(F_WRLCK);
  if (::fcntl(fd.get(), F_OFD_GETLK, &l) != 0 || l.l_type == F_UNLCK) return std::nullopt;
  // The holder writes its id right after taking the lock.
  char buf[32];
  const ssize_t n = ::pread(fd.get(), buf, sizeof buf, 0);
  pid_t pid = 0;
  if (n > 0) {
    std::string_view text(buf, static_cast<std::size_t>(n));
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
    if (ec != std::errc() || end != text.data() + text.size() || pid <= 0) pid = 0;
  }
  return pid;
}

void leave_state_files_to_running_program() { g_left_to_program = true; }

Status state_file_writes_allowed() {
  if (g_left_to_program) return Error{kProgramHoldsDataFolder};
  return {};
}

Status write_state_file(const std::string& path, const std::string& text) {
  if (auto allowed = state_file_writes_allowed(); !allowed) return allowed;
  return write_file_atomically(path, text);
}

}  // namespace quarrow
