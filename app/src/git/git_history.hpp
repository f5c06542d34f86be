/*
 * Offers each of the two reads in two forms: the get_ functions start from a project root and
 * optional workspace id, and the _on_target functions do the work for a caller that already holds
 * a target. Underneath, query_git_log runs git with kGitHistoryFormat and parse_git_history_record
 * takes each record apart by position, so the format and the parser must change together. The push
 * preview's response type is defined here with the record description that gives its field names.
 */
#pragma once
// The commit history with search and paging, and the push preview: both read
// git's log in one record format (fields split by 0x1F, records by 0x1E).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_store.hpp"
#include "git/git_records.hpp"
#include "platform/expected.hpp"
#include "process/workspace_target.hpp"

namespace quarrow::git {

// Filled by push_preview_on_target: the commits HEAD has and the target branch lacks, as far as
// this repository knows.
struct GitPushPreviewResponse {
  std::string source_branch;
  std::string target_remote;
  // Without the remote's prefix: "origin/main" on remote "origin" is stored as "main".
  std::string target_branch;
  // The full remote-tracking name, such as "refs/remotes/origin/main", set even when no such ref
  // exists.
  std::string target_ref;
  // When false, nothing was excluded from the log, so commits holds HEAD's own history up to the
  // limit.
  bool target_found = false;
  // Set when the log held more commits than the limit; the surplus is not in commits.
  bool has_more = false;
  std::vector<GitHistoryCommit> commits;

  bool operator==(const GitPushPreviewResponse&) const = default;
};

// One record per commit: nine fields ended by 0x1F, the last by 0x1E.
inline constexpr const char* kGitHistoryFormat =
    "--pretty=format:%H%x1f%h%x1f%s%x1f%B%x1f%an%x1f%ae%x1f%ct%x1f%P%x1f%D%x1e";

// The commits of the revisions (HEAD when none) in topological and date order.
Expected<std::vector<GitHistoryCommit>> query_git_log(const process::WorkspaceTarget& target,
                                                      const std::vector<std::string>& revisions,
                                                      std::optional<std::uint64_t> max_count);
// Returns nothing for a blank record, a missing hash or fewer than nine fields, so callers can
// pass it every piece of a split log.
std::optional<GitHistoryCommit> parse_git_history_record(std::string_view record);
bool git_commit_matches_query(const GitHistoryCommit& commit, std::string_view query);

// The commit id a page value names, checked by git without ever reading it as
// an option; nothing when it names none.
std::optional<std::string> verified_revision(const process::WorkspaceTarget& target,
                                             const std::string& revision);

// An error here means the target could not be resolved or the read failed. A branch that names no
// revision on a local target is no error and still gives a response.
Expected<GitHistoryResponse> get_git_commit_history(core::AppStore& store, const std::string& project_root,
                                                    const std::optional<std::string>& branch,
                                                    const std::optional<std::string>& query,
                                                    const std::optional<std::uint64_t>& offset,
                                                    const std::optional<std::uint64_t>& limit,
                                                    const std::optional<std::string>& snapshot_id,
                                                    const std::optional<std::string>& workspace_id);
// Offset defaults to 0 and limit to 100. A given snapshot_id comes back unchanged in a local
// response; without one, the head the page was read from is preferred.
Expected<GitHistoryResponse> commit_history_on_target(const process::WorkspaceTarget& target,
                                                      const std::optional<std::string>& branch,
                                                      const std::optional<std::string>& query,
                                                      const std::optional<std::uint64_t>& offset,
                                                      const std::optional<std::uint64_t>& limit,
                                                      const std::optional<std::string>& snapshot_id);

// Remote and branch are checked before the workspace is resolved, so their errors come first.
Expected<GitPushPreviewResponse> get_git_push_preview(core::AppStore& store, const std::string& project_root,
                                                      const std::string& remote, const std::string& branch,
                                                      const std::optional<std::uint64_t>& limit,
                                                      const std::optional<std::string>& workspace_id);
// The limit defaults to 120 and is held between 1 and 500. The branch may be given with or without
// its remote prefix.
Expected<GitPushPreviewResponse> push_preview_on_target(const process::WorkspaceTarget& target,
                                                        const std::string& remote, const std::string& branch,
                                                        const std::optional<std::uint64_t>& limit);

}  // namespace quarrow::git

namespace quarrow::records {

template <>
struct Record<git::GitPushPreviewResponse> {
  using T = git::GitPushPreviewResponse;
  static constexpr std::string_view name = "GitPushPreviewResponse";
  // Pairs each member with its camelCase key; a member added to the struct needs an entry here to
  // become part of the record.
  static constexpr auto fields() {
    return FieldList{field("sourceBranch", &T::source_branch),
                     field("targetRemote", &T::target_remote),
                     field("targetBranch", &T::target_branch),
                     field("targetRef", &T::target_ref),
                     field("targetFound", &T::target_found),
                     field("hasMore", &T::has_more),
                     field("commits", &T::commits)};
  }
};

}  // namespace quarrow::records
