#include "platform/trash.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/beneath_root.hpp"
#include "platform/call_progress.hpp"
#include "platform/data_dir.hpp"
#include "platform/os_error.hpp"
#include "platform/outside_file.hpp"
#include "platform/time_text.hpp"
#include "platform/unique_fd.hpp"

namespace quarrow {

namespace {

constexpr std::string_view kInfoSuffix = ".trashinfo";
// Info files wait here, under the entry's name, until their item is in
// Trash/files; copies across file systems are made here before they are
// renamed into place. Both are on the trash's own file system.
constexpr const char* kPendingFolder = ".quarrow-pending";
constexpr const char* kStagingFolder = ".quarrow-staging";
// The longest entry name whose info file name stays within NAME_MAX.
constexpr std::size_t kEntryMax = 255 - kInfoSuffix.size();

// The Path key is a URL path: every byte outside the unreserved set and "/"
// is percent-escaped.
std::string escaped_path(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.' || c == '~' || c == '/';
    if (plain) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string unescaped_path(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int high = text[i] == '%' && i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
    const int low = high >= 0 ? hex_value(text[i + 2]) : -1;
    if (low < 0) {
      out += text[i];
      continue;
    }
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

// The entry's name in Trash/files: the item's own name, numbered from the
// second on; a name too long for its info file keeps its start (cut at a
// character), a hash of the whole name and its extension.
std::string entry_name(std::string_view name, int n) {
  const std::string number = n == 1 ? std::string() : "." + std::to_string(n);
  if (name.size() + number.size() <= kEntryMax) return std::string(name) + number;
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string tail = "~";
  for (int shift = 60; shift >= 32; shift -= 4) tail += kHex[(hash >> shift) & 15];
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0 && name.size() - dot <= 16) tail += name.substr(dot);
  tail += number;
  std::size_t head = kEntryMax - tail.size();
  while (head > 0 && (static_cast<unsigned char>(name[head]) & 0xC0) == 0x80) --head;
  return std::string(name.substr(0, head)) + tail;
}

bool exists_at(int folder, const std::string& name) {
  struct stat st {};
  return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Entry by entry, links as links: a copy across file systems may take long,
// and each entry done is progress of the call, so a limit meant for a folder
// that stopped answering never cuts it short.
Status copy_item(const std::string& from, const std::string& to) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const auto copy_one = [&](const fs::path& source, const fs::file_status& st, const fs::path& dest) {
    if (fs::is_symlink(st))
      fs::copy_symlink(source, dest, ec);
    else if (fs::is_directory(st))
      fs::create_directory(dest, source, ec);
    else
      fs::copy_file(source, dest, ec);
    note_call_progress();
  };
  const auto top = fs::symlink_status(from, ec);
  if (!ec) copy_one(from, top, to);
  if (!ec && fs::is_directory(top)) {
    for (auto it = fs::recursive_directory_iterator(from, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      const auto st = it->symlink_status(ec);
      if (ec) break;
      copy_one(it->path(), st, fs::path(to) / it->path().lexically_relative(from));
      if (ec) break;
    }
  }
  if (ec) {
    std::error_code ignored;
    fs::remove_all(to, ignored);
    return Error{os_error_text(ec.value())};
  }
  return {};
}

// Deepest first, each entry removed being progress of the call (copy_item).
void remove_item(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  if (fs::is_directory(fs::symlink_status(path, ignored)))
    for (const auto& entry : fs::directory_iterator(path, ignored)) remove_item(entry.path().string());
  fs::remove(path, ignored);
  note_call_progress();
}

// The trash's folders, held, and its lock: every Quarrow that moves items in
// or out of this trash (and the helpers on a host) takes it, so a passing
// info file seen under it belongs to a move that was killed.
struct Trash {
  std::string files_path;
  std::string staging_path;
  UniqueFd files;
  UniqueFd info;
  UniqueFd pending;
  UniqueFd staging;
  UniqueFd lock;  // the pending folder, opened for its flock
};

Expected<Trash> open_trash() {
  const auto data = local_app_data_dir();
  if (!data) return Error{os_error_text(ENOENT)};
  const std::string top = join_path(*data, "Trash");
  Trash t;
  t.files_path = join_path(top, "files");
  t.staging_path = join_path(top, kStagingFolder);
  const std::string info = join_path(top, "info");
  const std::string pending = join_path(top, kPendingFolder);
  for (const std::string& folder : {t.files_path, info, pending, t.staging_path})
    if (auto made = create_dir_all(folder); !made) return std::move(made).take_error();
  t.lock = UniqueFd(::open(pending.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!t.lock) return Error{os_error_text(errno)};
  while (::flock(t.lock.get(), LOCK_EX) != 0)
    if (errno != EINTR) return Error{os_error_text(errno)};
  const std::pair<UniqueFd*, const std::string*> folders[] = {
      {&t.files, &t.files_path}, {&t.info, &info}, {&t.pending, &pending}, {&t.staging, &t.staging_path}};
  for (const auto& [fd, path] : folders) {
    auto held = open_folder(*path);
    if (!held) return std::move(held).take_error();
    *fd = std::move(*held);
  }
  return t;
}

template <class Each>
void each_name(int folder, Each each) {
  const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(fd), &::closedir);
  if (!dir) {
    ::close(fd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* d = ::readdir(dir.get())) {
    const std::string_view name(d->d_name);
    if (name != "." && name != "..") names.emplace_back(name);
  }
  for (const auto& name : names) each(name);
}

// Under the lock: an info file that waits while its item is in Trash/files
// completes the entry, one whose item never came (or went back) is removed;
// a copy that never got its name is removed.
void finish_pending(const Trash& t) {
  each_name(t.pending.get(), [&](const std::string& info_name) {
    const bool ours = info_name.size() > kInfoSuffix.size() && info_name.ends_with(kInfoSuffix);
    const std::string entry = ours ? info_name.substr(0, info_name.size() - kInfoSuffix.size()) : "";
    if (ours && exists_at(t.files.get(), entry) && !exists_at(t.info.get(), info_name) &&
        ::renameat(t.pending.get(), info_name.c_str(), t.info.get(), info_name.c_str()) == 0)
      return;
    ::unlinkat(t.pending.get(), info_name.c_str(), 0);
  });
  each_name(t.staging.get(), [&](const std::string& name) { remove_item(join_path(t.staging_path, name)); });
}

Status write_info(const Trash& t, const std::string& info_name, const std::string& path) {
  UniqueFd fd(::openat(t.pending.get(), info_name.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return Error{os_error_text(errno)};
  const std::string text =
      "[Trash Info]\nPath=" + escaped_path(path) + "\nDeletionDate=" + now_local("%Y-%m-%dT%H:%M:%S") + "\n";
  Status written = write_all(fd.get(), text);
  if (written && ::fsync(fd.get()) != 0) written = Error{os_error_text(errno)};
  if (!written) ::unlinkat(t.pending.get(), info_name.c_str(), 0);
  return written;
}

// The item at `from` as `entry` in Trash/files, in one rename: moved within
// the file system, else copied to the staging folder first.
Status place_item(const Trash& t, const std::string& from, const std::string& entry, bool keep_original) {
  if (!keep_original) {
    auto moved = rename_noreplace_at(AT_FDCWD, from, t.files.get(), entry);
    if (moved || moved.error() != os_error_text(EXDEV)) return moved;
  }
  const std::string staged = join_path(t.staging_path, entry);
  if (auto copied = copy_item(from, staged); !copied) return copied;
  if (auto named = rename_noreplace_at(t.staging.get(), entry, t.files.get(), entry); !named) {
    remove_item(staged);
    return named;
  }
  // The copy stays in the trash when the original goes only in part.
  if (!keep_original) remove_item(from);
  return {};
}

// Claims a free name in Trash/files, writes its info file aside, places the
// item at `from` there (moving it, or copying it and leaving the original),
// then gives the info file its place; the records name the item as `path`.
Expected<TrashEntry> place_in_trash(const std::string& from, const std::string& path, bool keep_original) {
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return Error{os_error_text(errno)};
  auto trash = open_trash();
  if (!trash) return std::move(trash).take_error();
  finish_pending(*trash);

  std::string_view whole = path;
  while (whole.size() > 1 && whole.back() == '/') whole.remove_suffix(1);
  const std::string_view name = whole.substr(whole.rfind('/') + 1);

  for (int n = 1;; ++n) {
    const std::string entry = entry_name(name, n);
    const std::string info_name = entry + std::string(kInfoSuffix);
    if (exists_at(trash->files.get(), entry) || exists_at(trash->info.get(), info_name)) continue;
    if (auto written = write_info(*trash, info_name, std::string(whole)); !written) {
      if (written.error() == os_error_text(EEXIST)) continue;
      return std::move(written).take_error();
    }
    if (auto placed = place_item(*trash, from, entry, keep_original); !placed) {
      ::unlinkat(trash->pending.get(), info_name.c_str(), 0);
      if (placed.error() == os_error_text(EEXIST)) continue;
      return std::move(placed).take_error();
    }
    if (::renameat(trash->pending.get(), info_name.c_str(), trash->info.get(), info_name.c_str()) != 0)
      return Error{os_error_text(errno)};
    return TrashEntry{entry, join_path(trash->files_path, entry)};
  }
}

bool plain_entry(const std::string& entry) {
  return !entry.empty() && entry != "." && entry != ".." && entry.find('/') == std::string::npos &&
         entry.find('\0') == std::string::npos && entry.size() <= kEntryMax;
}

Expected<std::string> recorded_path(int info, const std::string& entry) {
  auto file = open_outside_file_at(info, entry + std::string(kInfoSuffix));
  if (!file) return std::move(file).take_error();
  auto text = read_outside_file(*file, 64 * 1024);
  if (!text) return std::move(text).take_error();
  const std::size_t key = text->find("\nPath=");
  if (key == std::string::npos) return Error{"回收站里这一项的记录不完整。"};
  const std::size_t begin = key + 6;
  const std::size_t end = text->find('\n', begin);
  return unescaped_path(std::string_view(*text).substr(begin, end == std::string::npos ? end : end - begin));
}

}  // namespace

Expected<TrashEntry> move_to_trash(const std::string& path) { return place_in_trash(path, path, false); }

Expected<TrashEntry> move_to_trash_from(const std::string& from, const std::string& path) {
  return place_in_trash(from, path, false);
}

Expected<TrashEntry> copy_to_trash(const std::string& path) { return place_in_trash(path, path, true); }

Expected<TrashEntry> copy_to_trash_from(const std::string& from, const std::string& path) {
  return place_in_trash(from, path, true);
}

Expected<std::string> trashed_from(const std::string& entry) {
  if (!plain_entry(entry)) return Error{os_error_text(EINVAL)};
  auto trash = open_trash();
  if (!trash) return std::move(trash).take_error();
  finish_pending(*trash);
  return recorded_path(trash->info.get(), entry);
}

Status restore_from_trash(const std::string& entry, const std::string& place, int folder,
                          const std::string& name, bool replace) {
  if (!plain_entry(entry)) return Error{os_error_text(EINVAL)};
  auto trash = open_trash();
  if (!trash) return std::move(trash).take_error();
  finish_pending(*trash);
  const std::string info_name = entry + std::string(kInfoSuffix);
  if (!exists_at(trash->files.get(), entry) || !exists_at(trash->info.get(), info_name))
    return Error{"回收站里已没有这一项。"};
  auto recorded = recorded_path(trash->info.get(), entry);
  if (!recorded) return std::move(recorded).take_error();
  if (*recorded != place) return Error{"回收站里的这一项不是从这里移走的。"};
  if (!replace && exists_at(folder, name)) return Error{"原位置已有同名的项目，没有覆盖它。"};
  // The info file waits aside while the item goes back: a kill leaves the
  // entry whole in the trash or gone from it.
  if (::renameat(trash->info.get(), info_name.c_str(), trash->pending.get(), info_name.c_str()) != 0)
    return Error{os_error_text(errno)};
  Status moved = replace ? Status{} : rename_noreplace_at(trash->files.get(), entry, folder, name);
  if (replace && ::renameat(trash->files.get(), entry.c_str(), folder, name.c_str()) != 0)
    moved = Error{os_error_text(errno)};
  if (!moved && moved.error() == os_error_text(EXDEV)) {
    const std::string from = join_path(trash->files_path, entry);
    moved = copy_item(from, held_path(folder, name));
    if (moved) remove_item(from);
  }
  if (!moved) {
    ::renameat(trash->pending.get(), info_name.c_str(), trash->info.get(), info_name.c_str());
    if (moved.error() == os_error_text(EEXIST)) return Error{"原位置已有同名的项目，没有覆盖它。"};
    return moved;
  }
  ::unlinkat(trash->pending.get(), info_name.c_str(), 0);
  return {};
}

void finish_interrupted_trashes() {
  // Nothing was left half done where no trash was ever opened: a start makes no folders.
  const auto data = local_app_data_dir();
  if (!data || ::access(join_path(join_path(*data, "Trash"), kPendingFolder).c_str(), F_OK) != 0) return;
  if (auto trash = open_trash()) finish_pending(*trash);
}

}  // namespace quarrow
