#pragma once
// Files that belong to no workspace, named by absolute path on this machine:
// the CLIs' own configuration files and the skill folders the settings views
// browse. A path that does not exist reads and lists as empty. Paths are in
// the page's form (platform/path_text.hpp) both ways.

#include <optional>
#include <string>
#include <vector>

#include "platform/expected.hpp"
#include "workspace/workspace_records.hpp"

namespace quarrow::workspace {

// Folders first, then names lower-cased in full Unicode; equal ones keep the
// system's listing order.
Expected<std::vector<ExternalDirectoryEntry>> list_external_absolute_directory_children(
    const std::string& directory_path);
Expected<ExternalFileReadResult> read_external_absolute_file(const std::string& path);
// Missing folders are made; an existing file is replaced whole (see
// replace_file_contents), only when it is still the version the page read
// (null: no file was there).
Expected<WorkspaceFileSaved> write_external_absolute_file(const std::string& path, const std::string& content,
                                                          const std::optional<std::string>& base_version);

}  // namespace quarrow::workspace
