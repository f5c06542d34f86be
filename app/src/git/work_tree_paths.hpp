#pragma once
// A path git names in a local work tree, taken as git wrote it (blanks at
// either end belong to the name), resolved once beneath the root and read
// through what was resolved.

#include <optional>
#include <string>

#include "platform/expected.hpp"
#include "platform/outside_file.hpp"

namespace quarrow::git {

// The file opened for reading (a link followed only inside the root), or why not.
Expected<OutsideFile> open_work_tree_file(const std::string& root, const std::string& path);
// The item's bytes, or nothing when it cannot be read or lies outside the root.
std::optional<std::string> read_work_tree_file(const std::string& root, const std::string& path);

}  // namespace quarrow::git
