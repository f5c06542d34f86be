#include "platform/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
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
// open file, so no other descriptor of the same file in this process drops
// them. An older build takes only this one; a file opened read-only cannot
// carry it, so flock(2), which any descriptor can, is taken beside it.
struct flock whole_file(short type) {
  struct flock l {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_start = 0;
  l.l_len = 0;
  return l;
}

constexpr std::string_view kKindWords[] = {"program", "invoke", "session"};

// The descriptor of the lock this process holds, for the way out.
std::atomic<int> held_lock_fd{-1};

// Retried while a signal interrupts it.
int flock_no_wait(int fd, int operation) {
  int rc;
  do {
    rc = ::flock(fd, operation | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

}  // namespace

InstanceLock::InstanceLock(UniqueFd fd) : fd_(std::move(fd)) { held_lock_fd = fd_.get(); }

InstanceLock::~InstanceLock() {
  if (!fd_) return;  // moved from
  int mine = fd_.get();
  held_lock_fd.compare_exchange_strong(mine, -1);
}

void give_back_folder_lock() noexcept {
  const int fd = held_lock_fd.exchange(-1);
  if (fd < 0) return;
  struct flock l = whole_file(F_UNLCK);
  (void)::fcntl(fd, F_OFD_SETLK, &l);
  (void)::flock(fd, LOCK_UN);
}

std::string_view folder_owner_name(FolderOwnerKind kind) {
  switch (kind) {
    case FolderOwnerKind::program:
      return "Quarrow";
    case FolderOwnerKind::invoke:
      return "quarrow-invoke";
    case FolderOwnerKind::session:
      return "quarrow-invoke --session";
  }
  return "Quarrow";
}

Expected<std::optional<InstanceLock>> InstanceLock::acquire(const std::string& data_dir,
                                                            FolderOwnerKind kind) {
  const std::string path = join_path(data_dir, kInstanceLockFile);
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  const bool writable = static_cast<bool>(fd);
  // A folder that cannot be written is still held by one: its lock file is
  // locked as it is.
  if (!fd && (errno == EROFS || errno == EACCES || errno == EPERM))
    fd = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return Error{os_error_text(errno)};
  if (flock_no_wait(fd.get(), LOCK_EX) != 0) {
    if (errno == EWOULDBLOCK) return std::optional<InstanceLock>{};
    return Error{os_error_text(errno)};
  }
  if (writable) {
    struct flock l = whole_file(F_WRLCK);
    if (::fcntl(fd.get(), F_OFD_SETLK, &l) != 0) {
      if (errno == EAGAIN || errno == EACCES) return std::optional<InstanceLock>{};
      return Error{os_error_text(errno)};
    }
    const std::string record =
        std::to_string(::getpid()) + "\n" + std::string(kKindWords[static_cast<int>(kind)]) + "\n";
    if (::ftruncate(fd.get(), 0) != 0 || ::pwrite(fd.get(), record.data(), record.size(), 0) < 0)
      return Error{os_error_text(errno)};
  }
  return std::optional<InstanceLock>(InstanceLock(std::move(fd)));
}

std::optional<FolderHolder> instance_lock_holder(const std::string& data_dir) {
  const std::string path = join_path(data_dir, kInstanceLockFile);
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return std::nullopt;
  struct flock l = whole_file(F_WRLCK);
  bool held = ::fcntl(fd.get(), F_OFD_GETLK, &l) == 0 && l.l_type != F_UNLCK;
  if (!held) {
    // Another holder's flock: a shared one of ours cannot be had beside it.
    if (flock_no_wait(fd.get(), LOCK_SH) == 0) {
      (void)::flock(fd.get(), LOCK_UN);
    } else {
      held = errno == EWOULDBLOCK;
    }
  }
  if (!held) return std::nullopt;
  // The holder writes its id and kind right after taking the lock.
  char buf[64];
  const ssize_t n = ::pread(fd.get(), buf, sizeof buf, 0);
  FolderHolder holder;
  if (n <= 0) return holder;
  std::string_view text(buf, static_cast<std::size_t>(n));
  const std::size_t lf = text.find('\n');
  std::string_view id = text.substr(0, lf);
  while (!id.empty() && id.back() == ' ') id.remove_suffix(1);
  auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), holder.pid);
  if (ec != std::errc() || end != id.data() + id.size() || holder.pid <= 0) holder.pid = 0;
  if (lf != std::string_view::npos) {
    std::string_view word = text.substr(lf + 1);
    word = word.substr(0, word.find('\n'));
    for (int k = 0; k < 3; ++k)
      if (word == kKindWords[k]) holder.kind = static_cast<FolderOwnerKind>(k);
  }
  return holder;
}

Status write_state_file(const std::string& path, const std::string& text) {
  return write_file_atomically(path, text);
}

}  // namespace quarrow
