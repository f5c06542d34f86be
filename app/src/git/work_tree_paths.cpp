#include "git/work_tree_paths.hpp"

#include "platform/outside_file.hpp"
#include "workspace/workspace_paths.hpp"

namespace quarrow::git {

std::optional<std::string> contained_work_tree_path(const std::string& root, const std::string& path) {
  auto canonical_root = workspace::canonical_path(root);
  if (!canonical_root) return std::nullopt;
  auto real = workspace::canonical_path(*canonical_root + "/" + path);
  if (!real || !workspace::is_within_root(*canonical_root, *real)) return std::nullopt;
  return std::move(*real);
}

std::optional<std::string> read_work_tree_file(const std::string& root, const std::string& path) {
  auto real = contained_work_tree_path(root, path);
  if (!real) return std::nullopt;
  auto bytes = read_outside_file(*real, kOutsideFileBytes, FinalLink::refuse);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace quarrow::git
