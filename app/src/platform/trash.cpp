#include "platform/trash.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>

#include "platform/data_dir.hpp"
#include "platform/os_error.hpp"
#include "platform/time_text.hpp"
#include "platform/unique_fd.hpp"

namespace quarrow {

namespace {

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

Status copy_item(const std::string& from, const std::string& to) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove_all(to, ignored);
    return Error{os_error_text(ec.value())};
  }
  return {};
}

Status move_item(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  if (errno != EXDEV) return Error{os_error_text(errno)};
  // Another file system: copy, links as links, then remove the original.
  if (auto copied = copy_item(from, to); !copied) return copied;
  // The copy stays when the original could be removed only in part.
  std::error_code ec;
  std::filesystem::remove_all(from, ec);
  if (ec) return Error{os_error_text(ec.value())};
  return {};
}

// Claims a free name in Trash/files with its info file, then places the item
// at `from` there by moving it or by copying it (the original stays); the
// records name it as `path`.
Status place_in_trash(const std::string& from, const std::string& path, bool keep_original) {
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return Error{os_error_text(errno)};
  const auto data = local_app_data_dir();
  if (!data) return Error{os_error_text(ENOENT)};
  const std::string trash = join_path(*data, "Trash");
  const std::string files = join_path(trash, "files");
  const std::string info = join_path(trash, "info");
  if (auto made = create_dir_all(files); !made) return made;
  if (auto made = create_dir_all(info); !made) return made;

  std::string name = path;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  name = name.substr(name.rfind('/') + 1);

  // The info file, made exclusively, claims the name in files/ too.
  for (int n = 1;; ++n) {
    const std::string candidate = n == 1 ? name : name + "." + std::to_string(n);
    const std::string info_path = join_path(info, candidate + ".trashinfo");
    UniqueFd fd(::open(info_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
      if (errno == EEXIST) continue;
      return Error{os_error_text(errno)};
    }
    const std::string destination = join_path(files, candidate);
    struct stat taken {};
    if (::lstat(destination.c_str(), &taken) == 0) {
      fd.reset();
      ::unlink(info_path.c_str());
      continue;
    }
    const std::string text = "[Trash Info]\nPath=" + escaped_path(path) +
                             "\nDeletionDate=" + now_local("%Y-%m-%dT%H:%M:%S") + "\n";
    Status written = write_all(fd.get(), text);
    if (written && ::fsync(fd.get()) != 0) written = Error{os_error_text(errno)};
    if (!written) {
      fd.reset();
      ::unlink(info_path.c_str());
      return written;
    }
    fd.reset();
    if (auto placed = keep_original ? copy_item(from, destination) : move_item(from, destination); !placed) {
      struct stat kept {};
      if (::lstat(destination.c_str(), &kept) != 0) ::unlink(info_path.c_str());
      return placed;
    }
    return {};
  }
}

}  // namespace

Status move_to_trash(const std::string& path) { return place_in_trash(path, path, false); }

Status move_to_trash_from(const std::string& from, const std::string& path) {
  return place_in_trash(from, path, false);
}

Status copy_to_trash(const std::string& path) { return place_in_trash(path, path, true); }

Status copy_to_trash_from(const std::string& from, const std::string& path) {
  return place_in_trash(from, path, true);
}

}  // namespace quarrow
