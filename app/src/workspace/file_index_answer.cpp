/*
 * Turns the flat, parallel lists of paths and kinds in an index answer into two views: the entries
 * grouped by parent folder and a plain list of files and folders. Both keep the answer's order.
 */
#include <utility>

#include "workspace/workspace_records.hpp"

namespace quarrow::workspace {

WorkspaceFileIndex expand_file_index(const WorkspaceFileIndexResponse& answer) {
  WorkspaceFileIndex index;
  // The top level has the empty string as its key and is present even when the answer is empty.
  index.entries_by_parent.try_emplace("");
  // Paths and kinds are read by the same index, so the shorter list sets the bound.
  const std::size_t count = std::min(answer.paths.size(), answer.kinds.size());
  // A folder with no children is listed with none; one with children is
  // listed by its first child.
  for (std::size_t i = 0; i < count; ++i)
    if (answer.kinds[i] == kFolderWithout) index.entries_by_parent.try_emplace(answer.paths[i]);
  index.files.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& path = answer.paths[i];
    const char kind = answer.kinds[i];
    // "src/a.cpp" gives parent "src" and name "a.cpp"; a path without a slash belongs to the top
    // level.
    const std::size_t slash = path.rfind('/');
    const std::string parent = slash == std::string::npos ? std::string() : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const char* kind_text = kind == kFileLetter ? kFileKind : kDirectoryKind;
    // The name is copied here because the next statement moves it away.
    index.entries_by_parent[parent].push_back({name, path, kind_text, kind == kFolderWithChildren});
    index.files.push_back({path, std::move(name), path,
                           answer.root ? std::optional<std::string>(*answer.root + path) : std::nullopt,
                           kind_text});
  }
  index.truncated = answer.next_offset.has_value();
  return index;
}

}  // namespace quarrow::workspace
