#include "platform/folder_access.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.hpp"

namespace quarrow {

std::string folder_entry_failure(const std::string& path, int error) {
  return "无法进入文件夹 " + path + "：" + os_error_text(error);
}

Status require_enterable_folder(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Error{folder_entry_failure(path, errno)};
  if (!S_ISDIR(st.st_mode)) return Error{folder_entry_failure(path, ENOTDIR)};
  // The effective ids decide, as they do for the chdir and listing that follow.
  if (::faccessat(AT_FDCWD, path.c_str(), R_OK | X_OK, AT_EACCESS) != 0)
    return Error{folder_entry_failure(path, errno)};
  return {};
}

}  // namespace quarrow
