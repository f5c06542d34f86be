#pragma once
// The file name search of a workspace: files and folders whose relative path
// or name holds the query, without regard to case, for the page's file
// mentions. The work is bounded by its result and visited-entry limits. On an
// SSH host a python3 script does the work.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/app_store.hpp"
#include "platform/expected.hpp"
#include "process/workspace_target.hpp"
#include "workspace/workspace_records.hpp"

namespace quarrow::workspace {

inline constexpr std::size_t kMaxFileSearchResults = 40;
inline constexpr std::size_t kMaxFileSearchVisited = 12000;

// Folders first, then by lower-cased path. A missing root finds nothing.
Expected<std::vector<FileMentionCandidate>> search_local_workspace_files(const std::string& workspace_root,
                                                                         const std::string& query);
Expected<std::vector<FileMentionCandidate>> search_target_workspace_files(
    const process::WorkspaceTarget& target, const std::string& query);

Expected<std::vector<FileMentionCandidate>> search_workspace_files(
    core::AppStore& store, const std::string& project_root, const std::string& query,
    const std::optional<std::string>& workspace_id);

}  // namespace quarrow::workspace
