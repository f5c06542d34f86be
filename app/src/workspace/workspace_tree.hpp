#pragma once
// The page's file tree of a workspace: the children of one folder, and the
// whole workspace walked once into every folder's children and one flat list
// of file mention candidates. On an SSH host a python3 script does the work.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/app_store.hpp"
#include "platform/expected.hpp"
#include "platform/reply_bounds.hpp"
#include "process/workspace_target.hpp"
#include "workspace/workspace_records.hpp"

namespace quarrow::workspace {

// A run of a folder's entries in the tree entry order: from `offset`, at most
// `limit` of them (all the rest without one).
struct EntryPage {
  std::size_t offset = 0;
  std::optional<std::size_t> limit;
};

// The children of one folder in the tree entry order, the page of them asked.
// A missing root or folder lists nothing; a folder outside the root is
// refused, and so is a page whose answer would pass `answer_bound` bytes.
Expected<std::vector<WorkspaceTreeEntry>> list_local_workspace_entries(
    const std::string& workspace_root, const std::optional<std::string>& relative_path,
    const EntryPage& page = {}, std::size_t answer_bound = kAnswerBytes);

// True when the folder can be read and holds an entry not named exactly ".git".
bool directory_has_children(const std::string& folder);

// A missing root gives the empty index. An index past `answer_bound` bytes of
// answer comes in pages: the one from `offset` says where the next begins.
Expected<WorkspaceFileIndex> build_local_file_index(const std::string& workspace_root,
                                                    std::size_t answer_bound = kAnswerBytes,
                                                    std::size_t offset = 0);
// The page's answer as the compact JSON the record kit would write of it,
// written straight from the walk: what the command answers for a local
// workspace.
Expected<records::Written<WorkspaceFileIndexResponse>> write_local_file_index(
    const std::string& workspace_root, std::size_t offset = 0, std::size_t answer_bound = kAnswerBytes);

Expected<std::vector<WorkspaceTreeEntry>> list_target_workspace_entries(
    const process::WorkspaceTarget& target, const std::optional<std::string>& relative_path,
    const EntryPage& page = {});
// One page of the index on the target, and the first page expanded.
Expected<WorkspaceFileIndexResponse> target_file_index_page(const process::WorkspaceTarget& target,
                                                            std::size_t offset);
Expected<WorkspaceFileIndex> build_target_file_index(const process::WorkspaceTarget& target);

// The commands: the target of the workspace (or of the project root), then one
// of the above, its answer written ahead.
Expected<records::Written<std::vector<WorkspaceTreeEntry>>> list_workspace_entries(
    core::AppStore& store, const std::string& project_root, const std::optional<std::string>& relative_path,
    const std::optional<std::string>& workspace_id, std::optional<std::uint32_t> offset,
    std::optional<std::uint32_t> limit);
Expected<records::Written<WorkspaceFileIndexResponse>> get_workspace_file_index(
    core::AppStore& store, const std::string& project_root, const std::optional<std::string>& workspace_id,
    std::optional<std::uint32_t> offset);

}  // namespace quarrow::workspace
