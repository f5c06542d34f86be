#pragma once
// Staging, unstaging, discarding and committing from the git panel. Paths come
// in the page's form (platform/path_text.hpp) and go to git as the name's
// bytes, as literal pathspecs after "--": a "*", "?" or "\" in a name names
// that file only.

#include <optional>
#include <string>
#include <string_view>

#include "core/app_store.hpp"
#include "platform/expected.hpp"
#include "process/workspace_target.hpp"
#include "records/record_kit.hpp"
#include "records/trash_records.hpp"

namespace quarrow::git {

struct GitCommitResponse {
  std::optional<std::string> commit_sha;
};

// Whether git's message for `reset HEAD` says the repository has no HEAD yet.
bool reset_needs_rm_cached(std::string_view stderr_text);

Status stage_file_on_target(const process::WorkspaceTarget& target, const std::string& path);
Status unstage_file_on_target(const process::WorkspaceTarget& target, const std::string& path);
// A discard of the item the page's path names (its form, not bytes): what it
// removed or kept is in the trash, as the answer says.
Expected<std::vector<records::TrashedItem>> discard_file_on_target(const process::WorkspaceTarget& target,
                                                                   const std::string& page_path);
Expected<GitCommitResponse> commit_on_target(const process::WorkspaceTarget& target,
                                             const std::string& message, bool stage_all);

Status stage_git_file(core::AppStore& store, const std::string& project_root, const std::string& path,
                      const std::optional<std::string>& workspace_id);
Status unstage_git_file(core::AppStore& store, const std::string& project_root, const std::string& path,
                        const std::optional<std::string>& workspace_id);
Expected<std::vector<records::TrashedItem>> discard_git_file(core::AppStore& store,
                                                             const std::string& project_root,
                                                             const std::string& path,
                                                             const std::optional<std::string>& workspace_id);
Expected<GitCommitResponse> commit_git_changes(core::AppStore& store, const std::string& project_root,
                                               const std::string& message,
                                               const std::optional<bool>& stage_all,
                                               const std::optional<std::string>& workspace_id);

}  // namespace quarrow::git

namespace quarrow::records {

template <>
struct Record<git::GitCommitResponse> {
  using T = git::GitCommitResponse;
  static constexpr std::string_view name = "GitCommitResponse";
  static constexpr auto fields() { return FieldList{field("commitSha", &T::commit_sha)}; }
};

}  // namespace quarrow::records
