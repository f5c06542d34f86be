#pragma once
// The file tree's own changes: an empty file or a folder added, an item thrown
// away, and what was thrown away (or kept by a discard) brought back. Local
// items go to the user's trash; on an SSH host a python3 script does the work
// and moves items into .quarrow-trash under the workspace.

#include <optional>
#include <string>
#include <vector>

#include "core/app_store.hpp"
#include "platform/expected.hpp"
#include "process/workspace_target.hpp"
#include "records/trash_records.hpp"

namespace quarrow::workspace {

// A discard's copy is put back only over the text the discard left.
inline constexpr const char* kChangedSinceDiscardMessage =
    "文件在丢弃之后又有改动，没有用回收站里的副本盖掉它。";

Status create_target_workspace_file(const process::WorkspaceTarget& target, const std::string& relative_path);
Status create_target_workspace_directory(const process::WorkspaceTarget& target,
                                         const std::string& relative_path);
Expected<records::TrashedItem> trash_target_workspace_item(const process::WorkspaceTarget& target,
                                                           const std::string& relative_path);
// Each item back where it was, or why not; one failure stops no other.
Expected<std::vector<records::RestoredItem>> restore_target_trashed_items(
    const process::WorkspaceTarget& target, const std::vector<records::TrashedItem>& items);

// The commands: the target of the workspace (or of the project root), then one
// of the above.
Status create_workspace_file(core::AppStore& store, const std::string& project_root,
                             const std::string& relative_path,
                             const std::optional<std::string>& workspace_id);
Status create_workspace_directory(core::AppStore& store, const std::string& project_root,
                                  const std::string& relative_path,
                                  const std::optional<std::string>& workspace_id);
Expected<records::TrashedItem> trash_workspace_item(core::AppStore& store, const std::string& project_root,
                                                    const std::string& relative_path,
                                                    const std::optional<std::string>& workspace_id);
Expected<std::vector<records::RestoredItem>> restore_trashed_items(
    core::AppStore& store, const std::string& project_root, const records::TrashedItems& request,
    const std::optional<std::string>& workspace_id);

}  // namespace quarrow::workspace
