#pragma once
// The file tree's own changes: an empty file or a folder added, an item thrown
// away. Local items go to the user's trash; on an SSH host a python3 script
// does the work and moves items into .quarrow-trash under the workspace.

#include <optional>
#include <string>

#include "core/app_store.hpp"
#include "platform/expected.hpp"
#include "process/workspace_target.hpp"

namespace quarrow::workspace {

Status create_target_workspace_file(const process::WorkspaceTarget& target, const std::string& relative_path);
Status create_target_workspace_directory(const process::WorkspaceTarget& target,
                                         const std::string& relative_path);
Status trash_target_workspace_item(const process::WorkspaceTarget& target, const std::string& relative_path);

// The commands: the target of the workspace (or of the project root), then one
// of the above.
Status create_workspace_file(core::AppStore& store, const std::string& project_root,
                             const std::string& relative_path,
                             const std::optional<std::string>& workspace_id);
Status create_workspace_directory(core::AppStore& store, const std::string& project_root,
                                  const std::string& relative_path,
                                  const std::optional<std::string>& workspace_id);
Status trash_workspace_item(core::AppStore& store, const std::string& project_root,
                            const std::string& relative_path, const std::optional<std::string>& workspace_id);

}  // namespace quarrow::workspace
