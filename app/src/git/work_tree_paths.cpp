/*
 * Resolves a path from git against the root, opens the item that came out of it and reads its
 * bytes from that open file.
 */
#include "git/work_tree_paths.hpp"

#include "git/git_runner.hpp"
#include "workspace/workspace_paths.hpp"

namespace quarrow::git {

Expected<OutsideFile> open_work_tree_file(const std::string& root, const std::string& path) {
  auto item = workspace::resolve_workspace_path(root, page_path(path));
  if (!item) return std::move(item).take_error();
  return workspace::open_workspace_item(*item);
}

// Failures to resolve, open or read all become nullopt; a caller that needs the reason uses
// open_work_tree_file.
std::optional<std::string> read_work_tree_file(const std::string& root, const std::string& path) {
  auto file = open_work_tree_file(root, path);
  if (!file) return std::nullopt;
  auto bytes = read_outside_file(*file, kOutsideFileBytes);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace quarrow::git
