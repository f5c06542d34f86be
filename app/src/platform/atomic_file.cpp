/*
 * Reads whole files and replaces them under one mutex per path string. The UTF-8 file reader
 * records failing paths in a process-wide set. A later save or start-up pass takes that mark and
 * renames the old file aside before new content goes in. State files are written through a mkstemp
 * file in the same folder, while files that are not ours go through the held-folder calls of
 * beneath_root. The registry mutex is held just for map and set access and is released before
 * waiting on a path's mutex, so the two cannot deadlock.
 */
#include "platform/atomic_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "platform/beneath_root.hpp"
#include "platform/os_error.hpp"
#include "platform/startup_notices.hpp"
#include "platform/time_text.hpp"
#include "platform/unique_fd.hpp"
#include "platform/utf8_text.hpp"

namespace quarrow {

namespace {

// `mutex` guards both containers. Entries of `per_path` are not erased, so writers using the same
// path string meet on the same mutex; two spellings of one file get two.
struct FileLocks {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<std::mutex>> per_path;
  std::set<std::string> unreadable;
};

FileLocks& file_locks() {
  static FileLocks locks;
  return locks;
}

// Returns the mutex unlocked: the caller locks it after the registry is free again, so a slow
// write of one file does not hold up writers of others.
std::shared_ptr<std::mutex> writer_lock(const std::string& path) {
  auto& locks = file_locks();
  std::lock_guard<std::mutex> g(locks.mutex);
  auto& slot = locks.per_path[path];
  if (!slot) slot = std::make_shared<std::mutex>();
  return slot;
}

// Tests and clears the mark in one step, so one mark leads to at most one move.
bool take_unreadable_mark(const std::string& path) {
  auto& locks = file_locks();
  std::lock_guard<std::mutex> g(locks.mutex);
  return locks.unreadable.erase(path) > 0;
}

// "a.json" gives ".", "/a.json" gives "/" and "/d/a.json" gives "/d".
std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An existing file that cannot be opened for reading counts as unreadable too.
bool exists_but_unreadable(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  return fd.get() < 0;
}

// Where a file that could not be used goes: beside it, under a name that
// says so and when, never over an earlier one.
std::string aside_name(const std::string& path) {
  const std::string stem = path + ".unreadable-" + now_local("%Y%m%d-%H%M%S");
  std::string target = stem;
  struct stat st {};
  // lstat also sees a dangling link as a taken name. A second file set aside within the same
  // second gets "-2", a third "-3".
  for (int n = 2; ::lstat(target.c_str(), &st) == 0; ++n) target = stem + "-" + std::to_string(n);
  return target;
}

// Where the file went; nothing when there was none. Every file moved aside
// is named to the user, whenever it is found.
Expected<std::optional<std::string>> move_aside(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::optional<std::string>();
  const std::string target = aside_name(path);
  if (::rename(path.c_str(), target.c_str()) != 0) return Error{os_error_text(errno)};
  std::fprintf(stderr, "Moved unreadable file %s aside to %s\n", path.c_str(), target.c_str());
  add_startup_notice(name_of(path) + " 无法读取，已原样另存为 " + name_of(target) + "。");
  return std::optional<std::string>(target);
}

}  // namespace

bool path_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

void mark_unreadable(const std::string& path) {
  auto& locks = file_locks();
  std::lock_guard<std::mutex> g(locks.mutex);
  locks.unreadable.insert(path);
}

void set_aside_unreadable(const std::string& path) {
  auto lock = writer_lock(path);
  std::lock_guard<std::mutex> one_writer(*lock);
  // The mark covers files that open but hold unusable content; the open test covers those never
  // read.
  if (!take_unreadable_mark(path) && !exists_but_unreadable(path)) return;
  auto moved = move_aside(path);
  // This tests for an error, not for an empty optional: a marked path with no file behind it
  // counts as success.
  if (!moved) {
    // It stays marked: the next save tries again before it writes.
    mark_unreadable(path);
    std::fprintf(stderr, "Could not move unreadable file %s aside: %s\n", path.c_str(),
                 moved.error().c_str());
    return;
  }
}

Expected<std::string> read_file_bytes(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Error{os_error_text(errno)};
  std::string out;
  char buf[65536];
  // Reads until end of file instead of trusting a reported size, which also suits /proc files,
  // whose size reads as 0.
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{os_error_text(errno)};
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

Expected<std::string> read_utf8_text(const std::string& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return bytes;
  if (!is_valid_utf8(*bytes)) return Error{kNotUtf8Message};
  return bytes;
}

Expected<std::string> read_utf8_file(const std::string& path) {
  auto text = read_utf8_text(path);
  if (!text) mark_unreadable(path);
  return text;
}

namespace {
constexpr std::string_view kTempInfix = ".tmp-";
constexpr std::size_t kTempSuffixSize = 6;  // mkstemp's XXXXXX

// For "/d/a.json" this gives "/d/.a.json.tmp-XXXXXX". Sharing the folder keeps the later rename
// within one file system.
std::string temp_pattern(const std::string& path) {
  return folder_of(path) + "/." + name_of(path) + std::string(kTempInfix) + std::string(kTempSuffixSize, 'X');
}

// The size test comes first so the subtraction cannot wrap. ".a.tmp-Ab12Cd" has 13 characters, so
// the infix is looked for at 13 - 6 - 5 = 2 and matches; an infix at 1 would mean an empty file
// name and is refused.
bool is_interrupted_write(std::string_view name) {
  if (name.size() < 1 + kTempInfix.size() + kTempSuffixSize || name.front() != '.') return false;
  const std::size_t infix = name.size() - kTempSuffixSize - kTempInfix.size();
  return infix > 1 && name.substr(infix, kTempInfix.size()) == kTempInfix;
}
}  // namespace

void remove_interrupted_writes(const std::string& folder) {
  std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), &::closedir);
  if (!listing) return;
  const int dir = ::dirfd(listing.get());
  while (const dirent* entry = ::readdir(listing.get())) {
    struct stat st {};
    // The entry is examined without following links, and only regular files are removed.
    if (is_interrupted_write(entry->d_name) && ::fstatat(dir, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode))
      ::unlinkat(dir, entry->d_name, 0);
  }
}

namespace {

// Writes `bytes` to a temporary file next to `path`, syncs it, gives it `mode`
// and renames it over `path`, so a reader sees the old content or the new one.
Status write_through_temp(const std::string& path, std::string_view bytes, std::optional<mode_t> mode) {
  std::string temp = temp_pattern(path);
  // mkstemp fills in the X's inside `temp` itself, so the unlink and the rename below use the real
  // name.
  UniqueFd fd(::mkstemp(temp.data()));
  if (fd.get() < 0) return Error{os_error_text(errno)};
  // The error number is passed in by value because the unlink may change errno.
  auto fail = [&](int err) -> Status {
    ::unlink(temp.c_str());
    return Error{os_error_text(err)};
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    // A write may take fewer bytes than asked, so the loop goes on from where it stopped.
    done += static_cast<std::size_t>(n);
  }
  if (mode && ::fchmod(fd.get(), *mode) != 0) return fail(errno);
  // Synced before the rename, so after a crash the final name does not point at content that never
  // reached the disk.
  if (::fsync(fd.get()) != 0) return fail(errno);
  // release() gives up ownership first, so the descriptor is not closed twice, and a close error
  // still stops the rename.
  if (::close(fd.release()) != 0) return fail(errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno);
  return {};
}

}  // namespace

Expected<std::string> keep_copy_aside(const std::string& path, std::string_view unread) {
  auto lock = writer_lock(path);
  std::lock_guard<std::mutex> one_writer(*lock);
  // Copied rather than renamed, since the original stays in use; the writer mutex keeps saves of
  // this path in this process out meanwhile.
  auto bytes = read_file_bytes(path);
  if (!bytes) return Error{bytes.error()};
  const std::string target = aside_name(path);
  if (auto written = write_through_temp(target, *bytes, std::nullopt); !written)
    return Error{written.error()};
  std::fprintf(stderr, "Kept a copy of the partly unreadable file %s as %s\n", path.c_str(), target.c_str());
  add_startup_notice(name_of(path) + " 中有无法读取的内容（" + std::string(unread) +
                     "），已用默认值代替或略去，其余照常载入；原文件已另存为 " + name_of(target) + "。");
  return target;
}

Status write_file_atomically(const std::string& path, const std::string& text) {
  auto lock = writer_lock(path);
  std::lock_guard<std::mutex> one_writer(*lock);

  if (take_unreadable_mark(path) || exists_but_unreadable(path)) {
    auto moved = move_aside(path);
    if (!moved) return Error{moved.error()};
  }
  // mkstemp makes the file 0600, and so it stays: the data files are private,
  // also one that an older run left readable to others.
  return write_through_temp(path, text, std::nullopt);
}

Status replace_file_contents(const std::string& path, std::string_view bytes) {
  std::string final_path = path;
  // With a umask of 022 this is 0644. The mask is applied here because fchmod, which sets the mode
  // later, ignores it.
  mode_t mode = 0666 & ~current_umask();
  struct stat st {};
  // lstat lets a dangling link in, so realpath reports an error instead of the link being replaced
  // by a file.
  if (::lstat(path.c_str(), &st) == 0) {
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) return Error{os_error_text(errno)};
    final_path = resolved;
    if (::stat(final_path.c_str(), &st) != 0) return Error{os_error_text(errno)};
    if (S_ISDIR(st.st_mode)) return Error{os_error_text(EISDIR)};
    // Drops the file type and keeps the permission and special bits: 0100644 becomes 0644.
    mode = st.st_mode & 07777;
  }
  // Locked under the resolved path, so writes through a link and through its target's canonical
  // path share one mutex.
  auto lock = writer_lock(final_path);
  std::lock_guard<std::mutex> one_writer(*lock);
  auto folder = open_folder(folder_of(final_path));
  if (!folder) return std::move(folder).take_error();
  return replace_file_at(folder->get(), name_of(final_path), bytes, mode);
}

}  // namespace quarrow
