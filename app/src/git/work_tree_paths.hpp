#pragma once
// A path git names in a local work tree, taken as git wrote it (blanks at
// either end belong to the name) and kept inside the root with every link
// resolved.

#include <optional>
#include <string>

namespace quarrow::git {

// The real path of the item, or nothing when it is missing or lies outside the root.
std::optional<std::string> contained_work_tree_path(const std::string& root, const std::string& path);
// The item's bytes, or nothing when it cannot be read or lies outside the root.
std::optional<std::string> read_work_tree_file(const std::string& root, const std::string& path);

}  // namespace quarrow::git
