/*
 * Refreshes a workspace's branch and dirty count, through the core refresh for a local target and
 * through two git runs for a remote one.
 */
#include "git/target_git_state.hpp"

#include "core/app_state_ops.hpp"
#include "git/git_runner.hpp"
#include "records/record_helpers.hpp"

namespace quarrow::git {

void refresh_git_state_on(const process::WorkspaceTarget& target, records::WorkspaceState& workspace) {
  if (const auto* local = std::get_if<process::LocalTarget>(&target)) {
    workspace.project_root = local->root;
    core::refresh_workspace_git_state(workspace);
    return;
  }
  // One after the other on the host, as the git views ask it.
  const auto ran = run_git_outputs(target, {{"branch", "--show-current"}, {"status", "--porcelain"}});
  // A detached HEAD prints no name, and the branch stored before then stays.
  const std::string branch = records::trim_unicode_whitespace(succeeded_stdout(ran[0]));
  if (!branch.empty()) workspace.branch = branch;
  // A failed status clears the count, so an old number is not shown as current.
  workspace.dirty_files = ran[1] && ran[1]->success
                              ? std::optional(core::count_status_entries(ran[1]->stdout_text))
                              : std::nullopt;
}

}  // namespace quarrow::git
