// Command bodies of the git and GitHub.

#include "commands/command_bodies.hpp"

namespace quarrow::commands {

// The whole git group answers with an error text for now, for example `get_git_panel is not
// available yet`. Commands can be opened one at a time: write the body with the declared
// signature, drop its line here, and the others stay as they are. The table and the header keep
// the same names throughout.
QUARROW_NOT_AVAILABLE_YET(get_git_panel);
QUARROW_NOT_AVAILABLE_YET(get_git_overview);
QUARROW_NOT_AVAILABLE_YET(get_git_file_diff);
QUARROW_NOT_AVAILABLE_YET(get_git_log);
QUARROW_NOT_AVAILABLE_YET(get_git_commit_history);
QUARROW_NOT_AVAILABLE_YET(get_git_push_preview);
QUARROW_NOT_AVAILABLE_YET(get_git_commit_details);
QUARROW_NOT_AVAILABLE_YET(list_git_branches);
QUARROW_NOT_AVAILABLE_YET(checkout_git_branch);
QUARROW_NOT_AVAILABLE_YET(create_git_branch);
QUARROW_NOT_AVAILABLE_YET(rename_git_branch);
QUARROW_NOT_AVAILABLE_YET(delete_git_branch);
QUARROW_NOT_AVAILABLE_YET(merge_git_branch);
QUARROW_NOT_AVAILABLE_YET(fetch_git);
QUARROW_NOT_AVAILABLE_YET(pull_git);
QUARROW_NOT_AVAILABLE_YET(sync_git);
QUARROW_NOT_AVAILABLE_YET(push_git);
QUARROW_NOT_AVAILABLE_YET(get_github_issues);
QUARROW_NOT_AVAILABLE_YET(get_github_pull_requests);
QUARROW_NOT_AVAILABLE_YET(stage_git_file);
QUARROW_NOT_AVAILABLE_YET(unstage_git_file);
QUARROW_NOT_AVAILABLE_YET(discard_git_file);
QUARROW_NOT_AVAILABLE_YET(commit_git_changes);

}  // namespace quarrow::commands
