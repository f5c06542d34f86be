#include "process/no_hooks_folder.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "platform/os_error.hpp"
#include "process/ssh_command.hpp"

namespace quarrow::process {

namespace {

bool holds_nothing(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return false;
  bool empty = true;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      empty = false;
      break;
    }
  }
  ::closedir(dir);
  return empty;
}

// Ours, a real folder, writable by no one, and empty.
bool still_empty_and_ours(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
         (st.st_mode & 0222) == 0 && holds_nothing(path);
}

}  // namespace

Expected<std::string> no_hooks_folder() {
  static std::mutex m;
  std::lock_guard<std::mutex> l(m);
  auto private_dir = private_temp_dir();
  if (!private_dir) return Error{"git's empty hooks folder could not be made: " + private_dir.error()};
  const std::string path = *private_dir + "/no-hooks";
  if (still_empty_and_ours(path)) return path;
  // Anything else there is put aside: a folder that can be removed is, and
  // the new one is made where nothing can be in it.
  ::chmod(path.c_str(), 0700);
  ::rmdir(path.c_str());
  if (::mkdir(path.c_str(), 0500) != 0 && errno != EEXIST)
    return Error{"git's empty hooks folder " + path + " could not be made: " + os_error_text(errno)};
  if (!still_empty_and_ours(path))
    return Error{"git's empty hooks folder " + path + " is not empty or not Quarrow's own."};
  return path;
}

}  // namespace quarrow::process
