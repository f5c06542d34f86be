/*
 * Drops group and other permissions with lstat and chmod, for one path or for a root and then each
 * entry a recursive walk finds below it.
 */
#include "platform/private_modes.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace quarrow {

void make_private(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return;
  // The mask only removes bits: 0644 becomes 0600, 0755 becomes 0700.
  if ((st.st_mode & 077) == 0) return;
  ::chmod(path.c_str(), st.st_mode & 0700);
}

void make_tree_private(const std::string& root) {
  make_private(root);
  std::error_code ec;
  std::filesystem::recursive_directory_iterator it(root, std::filesystem::directory_options::none, ec);
  for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    make_private(it->path().string());
}

}  // namespace quarrow
