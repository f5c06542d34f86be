/*
 * Compares folders by what stat reports, links followed, so spelling plays no part; the earliest
 * match wins.
 */
#include "workspace/same_folder.hpp"

#include <sys/stat.h>

namespace quarrow::workspace {

Expected<std::optional<std::uint32_t>> find_same_folder(const std::string& path,
                                                        const std::vector<std::string>& roots) {
  struct stat picked {};
  if (path.empty() || ::stat(path.c_str(), &picked) != 0) return std::optional<std::uint32_t>{};
  for (std::size_t i = 0; i < roots.size(); ++i) {
    struct stat root {};
    // Inode numbers repeat across filesystems, so the device is compared too. A root that is empty
    // or unreadable is skipped.
    if (!roots[i].empty() && ::stat(roots[i].c_str(), &root) == 0 && root.st_dev == picked.st_dev &&
        root.st_ino == picked.st_ino)
      return std::optional<std::uint32_t>{static_cast<std::uint32_t>(i)};
  }
  return std::optional<std::uint32_t>{};
}

}  // namespace quarrow::workspace
