/*
 * Offers each branch operation at two levels. The functions ending in `_on_target` work on a
 * target already resolved and can be called without a store; the ones taking an AppStore resolve
 * project root and optional workspace id first, then call them. Actions answer a Status holding
 * git's failure, and none returns a fresh list, so a caller that shows branches asks for it again.
 */
#pragma once
// The branch list and the five branch actions. Names from the page never
// reach git as options: those beginning with "-" are refused, new names pass
// `git check-ref-format --branch`, and refs follow `--end-of-options`.

#include <optional>
#include <string>
#include <string_view>

#include "core/app_store.hpp"
#include "git/git_records.hpp"
#include "platform/expected.hpp"
#include "process/workspace_target.hpp"

namespace quarrow::git {

// One line of the local for-each-ref listing (name, upstream, tip, date).
std::optional<GitBranchListItem> parse_git_branch_ref_line(std::string_view line, bool remote,
                                                           const process::WorkspaceTarget& target,
                                                           const std::optional<std::string>& current_branch);

// Succeeds with empty lists when local git commands fail; only the remote helper's run or decoding
// gives an error.
Expected<GitBranchListResponse> branches_on_target(const process::WorkspaceTarget& target);
// An error does not prove that the branch is unchanged: git may have been ended after switching,
// and the message then says so.
Status checkout_branch_on_target(const process::WorkspaceTarget& target, const std::string& name);
// A missing or blank `source_ref` stands for HEAD.
Status create_branch_on_target(const process::WorkspaceTarget& target, const std::string& name,
                               const std::optional<std::string>& source_ref, bool checkout_after_create);
// Only `new_name` is trimmed; `old_name` is given to git exactly as passed.
Status rename_branch_on_target(const process::WorkspaceTarget& target, const std::string& old_name,
                               const std::string& new_name);
// Without `force`, git itself decides whether the branch is merged enough to go.
Status delete_branch_on_target(const process::WorkspaceTarget& target, const std::string& name, bool force);
Status merge_branch_on_target(const process::WorkspaceTarget& target, const std::string& source_branch);

Expected<GitBranchListResponse> list_git_branches(core::AppStore& store, const std::string& project_root,
                                                  const std::optional<std::string>& workspace_id);
Status checkout_git_branch(core::AppStore& store, const std::string& project_root, const std::string& name,
                           const std::optional<std::string>& workspace_id);
// The optional flag counts as false when absent.
Status create_git_branch(core::AppStore& store, const std::string& project_root, const std::string& name,
                         const std::optional<std::string>& source_ref,
                         const std::optional<bool>& checkout_after_create,
                         const std::optional<std::string>& workspace_id);
Status rename_git_branch(core::AppStore& store, const std::string& project_root, const std::string& old_name,
                         const std::string& new_name, const std::optional<std::string>& workspace_id);
Status delete_git_branch(core::AppStore& store, const std::string& project_root, const std::string& name,
                         const std::optional<bool>& force, const std::optional<std::string>& workspace_id);
Status merge_git_branch(core::AppStore& store, const std::string& project_root,
                        const std::string& source_branch, const std::optional<std::string>& workspace_id);

}  // namespace quarrow::git
