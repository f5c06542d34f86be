// Chat turns, hand-overs and orchestration, then the git panel.

#include "commands/command_kit.hpp"
#include "commands/command_runtime.hpp"
#include "commands/internal/command_rows.hpp"
#include "git/git_branches.hpp"
#include "git/git_changes.hpp"
#include "git/git_commit_details.hpp"
#include "git/git_file_diff.hpp"
#include "git/git_history.hpp"
#include "git/git_log.hpp"
#include "git/git_panel.hpp"
#include "git/git_remotes.hpp"
#include "git/github_lists.hpp"
#include "git/work_tree_watch.hpp"
#include "orchestration/auto_orchestration_command.hpp"
#include "providers/transcription.hpp"
#include "turns/chat_turn_controls.hpp"
#include "turns/chat_turn_start.hpp"
#include "turns/cli_handoff.hpp"
#include "turns/prompt_queue.hpp"
#include "turns/save_text_to_downloads.hpp"

namespace quarrow::commands {

// Returns the rows for chat turns and hand-overs first, then those of the git namespace. Most rows
// are plain command specs; get_git_panel alone is built first and then passed through
// answered_within together with kGitPanelLimit, so its limit is set here in the table and not in
// the row's own argument list. prepare_cli_handoff is the one row tagged Blocking, and its
// counterpart cancel_cli_handoff is Sync.
std::vector<CommandSpec> turn_and_git_rows() {
  // Every row of the git namespace names projectRoot first and workspaceId last, with the
  // command's own arguments between them; a new git row should keep that shape. Those that work on
  // the local repository, such as stage, commit and checkout, are tagged Programs, while fetch,
  // pull, sync, push and the two GitHub lists are Network. cancel_git_network and watch_work_tree
  // are Sync. push_git has the longest list, eleven names, several of them adjacent switches such
  // as pushTags, noVerify and forceWithLease, so take care to keep their order when adding one.
  return {
      command<&turns::save_text_to_downloads>("save_text_to_downloads", Sync, "fileName", "content"),
      command<&turns::prepare_cli_handoff>("prepare_cli_handoff", Blocking, "request"),
      command<&turns::cancel_cli_handoff>("cancel_cli_handoff", Sync, "terminalTabId"),
      command<&providers::transcribe_audio>("transcribe_audio", Network, "request"),
      command<&turns::send_chat_message>("send_chat_message", Outside, "request"),
      command<&turns::interrupt_chat_turn>("interrupt_chat_turn", Sync, "terminalTabId", "messageId"),
      command<&turns::list_running_turns>("list_running_turns", Sync),
      command<&turns::queue_chat_message>("queue_chat_message", Sync, "request"),
      command<&turns::load_queued_chat_messages>("load_queued_chat_messages", Sync),
      command<&turns::clear_queued_chat_message>("clear_queued_chat_message", Sync, "terminalTabId"),
      command<&orchestration::run_auto_orchestration>("run_auto_orchestration", Outside, "request"),
      command<&turns::respond_assistant_approval>("respond_assistant_approval", Sync, "request"),
      command<&turns::set_tab_tool_approval_mode>("set_tab_tool_approval_mode", Sync, "request"),
      answered_within(kGitPanelLimit,
                      command<&git::get_git_panel>("get_git_panel", Programs, "projectRoot", "workspaceId")),
      command<&git::watch_work_tree>("watch_work_tree", Sync, "projectRoot", "workspaceId"),
      command<&git::get_git_overview>("get_git_overview", Programs, "projectRoot", "workspaceId"),
      command<&git::get_git_file_diff>("get_git_file_diff", Programs, "projectRoot", "path", "workspaceId"),
      command<&git::get_git_log>("get_git_log", Programs, "projectRoot", "workspaceId"),
      command<&git::get_git_commit_history>("get_git_commit_history", Programs, "projectRoot", "branch",
                                            "query", "offset", "limit", "snapshotId", "workspaceId"),
      command<&git::get_git_push_preview>("get_git_push_preview", Programs, "projectRoot", "remote", "branch",
                                          "limit", "workspaceId"),
      command<&git::get_git_commit_details>("get_git_commit_details", Programs, "projectRoot", "commitHash",
                                            "maxDiffLines", "workspaceId"),
      command<&git::list_git_branches>("list_git_branches", Programs, "projectRoot", "workspaceId"),
      command<&git::checkout_git_branch>("checkout_git_branch", Programs, "projectRoot", "name",
                                         "workspaceId"),
      command<&git::create_git_branch>("create_git_branch", Programs, "projectRoot", "name", "sourceRef",
                                       "checkoutAfterCreate", "workspaceId"),
      command<&git::rename_git_branch>("rename_git_branch", Programs, "projectRoot", "oldName", "newName",
                                       "workspaceId"),
      command<&git::delete_git_branch>("delete_git_branch", Programs, "projectRoot", "name", "force",
                                       "workspaceId"),
      command<&git::merge_git_branch>("merge_git_branch", Programs, "projectRoot", "sourceBranch",
                                      "workspaceId"),
      command<&git::cancel_git_network>("cancel_git_network", Sync, "projectRoot", "workspaceId"),
      command<&git::fetch_git>("fetch_git", Network, "projectRoot", "remote", "workspaceId"),
      command<&git::pull_git>("pull_git", Network, "projectRoot", "remote", "targetBranch", "pullOption",
                              "workspaceId"),
      command<&git::sync_git>("sync_git", Network, "projectRoot", "remote", "targetBranch", "workspaceId"),
      command<&git::push_git>("push_git", Network, "projectRoot", "remote", "targetBranch", "pushTags",
                              "noVerify", "forceWithLease", "pushToGerrit", "topic", "reviewers", "cc",
                              "workspaceId"),
      command<&git::get_github_issues>("get_github_issues", Network, "projectRoot", "workspaceId"),
      command<&git::get_github_pull_requests>("get_github_pull_requests", Network, "projectRoot",
                                              "workspaceId"),
      command<&git::stage_git_file>("stage_git_file", Programs, "projectRoot", "path", "workspaceId"),
      command<&git::unstage_git_file>("unstage_git_file", Programs, "projectRoot", "path", "workspaceId"),
      command<&git::discard_git_file>("discard_git_file", Programs, "projectRoot", "path", "workspaceId"),
      command<&git::commit_git_changes>("commit_git_changes", Programs, "projectRoot", "message", "stageAll",
                                        "workspaceId"),
  };
}

}  // namespace quarrow::commands
