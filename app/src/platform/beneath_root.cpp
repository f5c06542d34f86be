#include "platform/beneath_root.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/atomic_file.hpp"
#include "platform/ids.hpp"
#include "platform/os_error.hpp"

namespace quarrow {

namespace {

// The kernel's argument of openat2, declared here: older C libraries lack it.
struct OpenHow {
  std::uint64_t flags;
  std::uint64_t mode;
  std::uint64_t resolve;
};
constexpr std::uint64_t kResolveNoMagicLinks = 0x02;
constexpr std::uint64_t kResolveNoSymlinks = 0x04;
constexpr std::uint64_t kResolveBeneath = 0x08;

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

bool is_folder_fd(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

// One call on kernels that have it; nothing when the kernel or a filter lacks it.
int open_with_openat2(int root, const std::string& relative) {
#ifdef SYS_openat2
  OpenHow how{static_cast<std::uint64_t>(kFolderFlags), 0,
              kResolveBeneath | kResolveNoSymlinks | kResolveNoMagicLinks};
  return static_cast<int>(::syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how));
#else
  (void)root;
  (void)relative;
  errno = ENOSYS;
  return -1;
#endif
}

bool openat2_missing(int err) { return err == ENOSYS || err == EPERM || err == E2BIG || err == EINVAL; }

bool has_unsafe_segment(std::string_view relative) {
  if (relative.empty()) return false;
  if (relative.find('\0') != std::string_view::npos) return true;
  for (;;) {
    const std::size_t slash = relative.find('/');
    const std::string_view segment = relative.substr(0, slash);
    if (segment.empty() || segment == "." || segment == "..") return true;
    if (slash == std::string_view::npos) return false;
    relative.remove_prefix(slash + 1);
  }
}

}  // namespace

namespace {

// `relative` below `root` a segment at a time with O_NOFOLLOW; with `make`,
// a missing folder is made (with `mode`) on the way.
Expected<UniqueFd> walk_segments(int root, std::string_view relative, bool make, mode_t mode) {
  if (has_unsafe_segment(relative)) return Error{os_error_text(EINVAL)};
  UniqueFd folder(::fcntl(root, F_DUPFD_CLOEXEC, 0));
  if (!folder) return Error{os_error_text(errno)};
  while (!relative.empty()) {
    const std::size_t slash = relative.find('/');
    const std::string segment(relative.substr(0, slash));
    relative.remove_prefix(slash == std::string_view::npos ? relative.size() : slash + 1);
    UniqueFd next(::openat(folder.get(), segment.c_str(), kFolderFlags | O_NOFOLLOW));
    if (!next && make && errno == ENOENT) {
      if (::mkdirat(folder.get(), segment.c_str(), mode) != 0 && errno != EEXIST)
        return Error{os_error_text(errno)};
      next = UniqueFd(::openat(folder.get(), segment.c_str(), kFolderFlags | O_NOFOLLOW));
    }
    if (!next) {
      // A link in the way says so, whatever the open said of it.
      const int err = errno;
      struct stat st {};
      if (::fstatat(folder.get(), segment.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return Error{os_error_text(ELOOP)};
      return Error{os_error_text(err)};
    }
    // O_PATH with O_NOFOLLOW opens a link itself instead of failing.
    if (!is_folder_fd(next.get())) return Error{os_error_text(ELOOP)};
    folder = std::move(next);
  }
  return folder;
}

}  // namespace

Expected<UniqueFd> open_folder_by_segments(int root, std::string_view relative) {
  return walk_segments(root, relative, false, 0);
}

namespace {

std::string temp_name(const std::string& name) { return "." + name + ".tmp-" + new_uuid().substr(0, 8); }

// Gives a written unnamed file its name: directly when the name is free,
// else under a passing hidden name renamed over the old file. That name is
// the same for every save of the file, so the next save clears what a save
// killed between the two steps left; while other saves of the file hold it,
// a name of this save's own serves.
Status link_into_place(int fd, int folder, const std::string& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return {};
  if (errno != EEXIST) return Error{os_error_text(errno)};
  const std::string passing = "." + name + ".quarrow-save";
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string temp = attempt < 2 ? passing : temp_name(name);
    if (::linkat(AT_FDCWD, self.c_str(), folder, temp.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno != EEXIST) return Error{os_error_text(errno)};
      if (attempt == 0) ::unlinkat(folder, passing.c_str(), 0);
      continue;
    }
    if (::renameat(folder, temp.c_str(), folder, name.c_str()) == 0) return {};
    const int err = errno;
    // Another save of the file cleared the passing name on its way: it
    // replaces this one, as if it came just after.
    if (err == ENOENT) return {};
    ::unlinkat(folder, temp.c_str(), 0);
    return Error{os_error_text(err)};
  }
  return Error{os_error_text(EEXIST)};
}

Status fill(int fd, std::string_view bytes, mode_t mode) {
  if (auto written = write_all(fd, bytes); !written) return written;
  if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) return Error{os_error_text(errno)};
  return {};
}

// Where the file system has no unnamed files: a hidden named one, removed
// on every failure.
Status replace_through_named_temp(int folder, const std::string& name, std::string_view bytes, mode_t mode) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string temp = temp_name(name);
    UniqueFd fd(
        ::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0777));
    if (!fd) {
      if (errno == EEXIST) continue;
      return Error{os_error_text(errno)};
    }
    Status done = fill(fd.get(), bytes, mode);
    if (done && ::close(fd.release()) != 0) done = Error{os_error_text(errno)};
    if (done && ::renameat(folder, temp.c_str(), folder, name.c_str()) != 0)
      done = Error{os_error_text(errno)};
    if (!done) ::unlinkat(folder, temp.c_str(), 0);
    return done;
  }
  return Error{os_error_text(EEXIST)};
}

}  // namespace

Expected<UniqueFd> open_folder(const std::string& path) {
  if (path.find('\0') != std::string::npos) return Error{os_error_text(EINVAL)};
  UniqueFd fd(::open(path.c_str(), kFolderFlags));
  if (!fd) return Error{os_error_text(errno)};
  return fd;
}

Expected<UniqueFd> open_folder_beneath(int root, std::string_view relative) {
  if (has_unsafe_segment(relative)) return Error{os_error_text(EINVAL)};
  if (relative.empty()) return open_folder_by_segments(root, relative);
  UniqueFd fd(open_with_openat2(root, std::string(relative)));
  if (fd) return fd;
  if (!openat2_missing(errno)) return Error{os_error_text(errno)};
  return open_folder_by_segments(root, relative);
}

Expected<UniqueFd> open_canonical_folder(const std::string& path) {
  if (path.empty() || path[0] != '/') return Error{os_error_text(EINVAL)};
  auto top = open_folder("/");
  if (!top) return top;
  std::string_view below(path);
  while (!below.empty() && below.front() == '/') below.remove_prefix(1);
  return open_folder_beneath(top->get(), below);
}

Expected<UniqueFd> open_or_make_folders_beneath(int root, std::string_view relative, mode_t mode) {
  return walk_segments(root, relative, true, mode);
}

Status rename_noreplace_at(int from, const std::string& name, int to, const std::string& to_name) {
  if (::renameat2(from, name.c_str(), to, to_name.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return Error{os_error_text(errno)};
  // A file system without the flag: the name is looked at first.
  struct stat st {};
  if (::fstatat(to, to_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return Error{os_error_text(EEXIST)};
  if (::renameat(from, name.c_str(), to, to_name.c_str()) != 0) return Error{os_error_text(errno)};
  return {};
}

Status replace_file_at(int folder, const std::string& name, std::string_view bytes, mode_t mode) {
  UniqueFd fd(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode & 0777));
  if (!fd) {
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
      return replace_through_named_temp(folder, name, bytes, mode);
    return Error{os_error_text(errno)};
  }
  if (auto filled = fill(fd.get(), bytes, mode); !filled) return filled;
  return link_into_place(fd.get(), folder, name);
}

Status create_whole_file_at(int folder, const std::string& name, std::string_view bytes, mode_t mode) {
  UniqueFd fd(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode & 0777));
  if (fd) {
    if (auto filled = fill(fd.get(), bytes, mode); !filled) return filled;
    const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
    if (::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) != 0)
      return Error{os_error_text(errno)};
    return {};
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return Error{os_error_text(errno)};
  const std::string temp = temp_name(name);
  UniqueFd named(
      ::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0777));
  if (!named) return Error{os_error_text(errno)};
  Status done = fill(named.get(), bytes, mode);
  if (done) done = rename_noreplace_at(folder, temp, folder, name);
  if (!done) ::unlinkat(folder, temp.c_str(), 0);
  return done;
}

Expected<UniqueFd> create_file_at(int folder, const std::string& name) {
  UniqueFd fd(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd) return Error{os_error_text(errno)};
  return fd;
}

Status make_folder_at(int folder, const std::string& name) {
  if (::mkdirat(folder, name.c_str(), 0777) != 0) return Error{os_error_text(errno)};
  return {};
}

std::string held_path(int folder, std::string_view name) {
  std::string path = "/proc/self/fd/" + std::to_string(folder);
  if (!name.empty()) path.append("/").append(name);
  return path;
}

mode_t current_umask() {
  auto status = read_file_bytes("/proc/self/status");
  if (status) {
    const auto at = status->find("\nUmask:");
    if (at != std::string::npos)
      return static_cast<mode_t>(std::strtoul(status->c_str() + at + 7, nullptr, 8));
  }
  return 022;
}

}  // namespace quarrow
