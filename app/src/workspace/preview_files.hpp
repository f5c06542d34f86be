#pragma once
// The file preview pane of a workspace: one file read as text, an inline image
// or PDF, or a marker for formats never shown, and the edited text saved back.
// On an SSH host a python3 script reads or saves.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_store.hpp"
#include "platform/expected.hpp"
#include "process/workspace_target.hpp"
#include "workspace/workspace_records.hpp"

namespace quarrow::workspace {

inline constexpr std::size_t kTextPreviewLimit = 220000;
inline constexpr std::size_t kInlinePreviewLimit = 4194304;
inline constexpr std::size_t kRemoteSaveLimit = 120000;

// The largest text a save may carry to the target (on a host it goes through
// ssh's standard input); none on this machine.
std::optional<std::size_t> save_limit(const process::WorkspaceTarget& target);

struct PreviewKind {
  std::string kind;  // "text", "image", "pdf" or "binary-unsupported"
  std::optional<std::string> media_type;
};

// From the name alone, before any path check; the file is not looked at.
PreviewKind preview_kind(std::string_view relative_path);

Expected<WorkspacePreviewFileResult> read_target_preview_file(const process::WorkspaceTarget& target,
                                                              const std::string& relative_path);
// A save names the version of the file it replaces, as the read gave it
// (null: no file is there); a file that changed since is not written over.
inline constexpr const char* kChangedSinceReadMessage =
    "文件在读取之后已在磁盘上改动，这次保存没有写入，以免盖掉那次改动。";
inline constexpr const char* kAppearedSinceReadMessage = "这里已有同名文件，这次保存没有覆盖它。";
inline constexpr const char* kGoneSinceReadMessage = "文件在读取之后已从磁盘上删除或移走，这次保存没有写入。";
Expected<WorkspaceFileSaved> write_target_preview_file(const process::WorkspaceTarget& target,
                                                       const std::string& relative_path,
                                                       const std::string& content,
                                                       const std::optional<std::string>& base_version);

// The commands: the target of the workspace (or of the project root), then one
// of the above.
Expected<WorkspacePreviewFileResult> read_workspace_preview_file(
    core::AppStore& store, const std::string& project_root, const std::string& relative_path,
    const std::optional<std::string>& workspace_id);
Expected<WorkspaceFileSaved> write_workspace_preview_file(core::AppStore& store,
                                                          const std::string& project_root,
                                                          const std::string& relative_path,
                                                          const std::string& content,
                                                          const std::optional<std::string>& base_version,
                                                          const std::optional<std::string>& workspace_id);

}  // namespace quarrow::workspace
