// The command table: every name the page may call, in registration order.
// A row names the command, how it runs and its argument keys; command_kit.hpp
// derives the rest from the function (or, for a command not built yet, from
// the parameter types its function will take).

#include "commands/command_table.hpp"

#include <algorithm>

#include "automation/job_commands.hpp"
#include "automation/rule_profile_commands.hpp"
#include "automation/run_commands.hpp"
#include "automation/run_requests.hpp"
#include "automation/test_mail_command.hpp"
#include "automation/workflow_commands.hpp"
#include "automation/workflow_run_commands.hpp"
#include "catalog/acp_capabilities.hpp"
#include "catalog/acp_commands.hpp"
#include "catalog/acp_executor.hpp"
#include "catalog/acp_session.hpp"
#include "catalog/cli_config_paths.hpp"
#include "catalog/cli_detection.hpp"
#include "catalog/mcp_listings.hpp"
#include "catalog/skills_catalog.hpp"
#include "chat/chat_requests.hpp"
#include "chat/generated_images.hpp"
#include "chat/handoff.hpp"
#include "commands/command_kit.hpp"
#include "core/core_commands.hpp"
#include "core/terminal_commands.hpp"
#include "core/workspace_checks.hpp"
#include "git/git_branches.hpp"
#include "git/git_changes.hpp"
#include "git/git_commit_details.hpp"
#include "git/git_file_diff.hpp"
#include "git/git_history.hpp"
#include "git/git_log.hpp"
#include "git/git_panel.hpp"
#include "git/git_remotes.hpp"
#include "git/github_lists.hpp"
#include "history/catalog_commands.hpp"
#include "history/session_mutations.hpp"
#include "history/usage_statistics.hpp"
#include "orchestration/auto_orchestration_command.hpp"
#include "process/ssh_test.hpp"
#include "providers/api_chat_command.hpp"
#include "providers/provider_models.hpp"
#include "providers/transcription.hpp"
#include "records/settings_records.hpp"
#include "runtimes/agent_prompt_job.hpp"
#include "storage/message_store.hpp"
#include "storage/semantic_memory.hpp"
#include "storage/task_kernel.hpp"
#include "storage/terminal_state_store.hpp"
#include "turns/chat_turn_controls.hpp"
#include "turns/chat_turn_start.hpp"
#include "turns/cli_handoff.hpp"
#include "turns/save_text_to_downloads.hpp"
#include "workspace/code_intel_requests.hpp"
#include "workspace/external_files.hpp"
#include "workspace/file_name_search.hpp"
#include "workspace/folder_completion.hpp"
#include "workspace/open_in_programs.hpp"
#include "workspace/pickers.hpp"
#include "workspace/preview_files.hpp"
#include "workspace/text_search.hpp"
#include "workspace/workspace_items.hpp"
#include "workspace/workspace_tree.hpp"

namespace quarrow::commands {

namespace {

std::vector<CommandSpec> make_table() {
  return {
      command<&core::load_app_state>("load_app_state", Sync, "projectRoot", "refreshRuntime"),
      command<&core::run_checks>("run_checks", Sync, "projectRoot", "cliId", "terminalTabId"),
      command<&runtimes::submit_prompt>("submit_prompt", Sync, "request"),
      command<&runtimes::request_review>("request_review", Sync, "agentId"),
      command<&core::get_context_store>("get_context_store", Sync),
      command<&storage::get_task_kernel>("get_task_kernel", Sync, "terminalTabId"),
      command<&storage::mark_kernel_fact_status>("mark_kernel_fact_status", Sync, "factId", "status"),
      command<&storage::pin_kernel_memory>("pin_kernel_memory", Sync, "factId"),
      command<&storage::create_manual_kernel_checkpoint>("create_manual_kernel_checkpoint", Sync,
                                                         "terminalTabId"),
      command<&core::get_conversation_history>("get_conversation_history", Sync, "agentId"),
      command<&storage::load_terminal_state>("load_terminal_state", Sync, "activeTabNewestMessages"),
      command<&storage::load_terminal_session_text>("load_terminal_session", Sync, "terminalTabId"),
      command<&storage::save_terminal_state>("save_terminal_state", Sync, "state"),
      command<&storage::append_chat_messages>("append_chat_messages", Sync, "request"),
      command<&storage::update_chat_message_stream>("update_chat_message_stream", Sync, "request"),
      command<&storage::finalize_chat_message>("finalize_chat_message", Sync, "request"),
      command<&chat::save_generated_image_artifact>("save_generated_image_artifact", Sync, "request"),
      command<&storage::delete_chat_message_record>("delete_chat_message_record", Sync, "request"),
      command<&storage::delete_chat_session_by_tab>("delete_chat_session_by_tab", Sync, "terminalTabId"),
      command<&storage::update_chat_message_blocks>("update_chat_message_blocks", Sync, "request"),
      command<&automation::list_automation_jobs>("list_automation_jobs", Sync),
      command<&automation::get_automation_job>("get_automation_job", Sync, "jobId"),
      command<&automation::create_automation_job>("create_automation_job", Sync, "job"),
      command<&automation::update_automation_job>("update_automation_job", Sync, "jobId", "job"),
      command<&automation::delete_automation_job>("delete_automation_job", Sync, "jobId"),
      command<&automation::list_automation_workflows>("list_automation_workflows", Sync),
      command<&automation::get_automation_workflow>("get_automation_workflow", Sync, "workflowId"),
      command<&automation::create_automation_workflow>("create_automation_workflow", Sync, "workflow"),
      command<&automation::update_automation_workflow>("update_automation_workflow", Sync, "workflowId",
                                                       "workflow"),
      command<&automation::delete_automation_workflow>("delete_automation_workflow", Sync, "workflowId"),
      command<&automation::list_automation_runs>("list_automation_runs", Sync),
      command<&automation::list_automation_job_runs>("list_automation_job_runs", Sync, "jobId"),
      command<&automation::get_automation_run_detail>("get_automation_run_detail", Sync, "runId"),
      command<&automation::list_automation_workflow_runs>("list_automation_workflow_runs", Sync,
                                                          "workflowId"),
      command<&automation::get_automation_workflow_run_detail>("get_automation_workflow_run_detail", Sync,
                                                               "workflowRunId"),
      command<&automation::get_automation_rule_profile>("get_automation_rule_profile", Sync),
      command<&automation::update_automation_rule_profile>("update_automation_rule_profile", Sync, "profile"),
      command<&automation::update_automation_goal_rule_config>("update_automation_goal_rule_config", Sync,
                                                               "goalId", "ruleConfig"),
      command<&automation::create_automation_run>("create_automation_run", Sync, "request"),
      command<&automation::create_automation_run_from_job>("create_automation_run_from_job", Sync, "request"),
      command<&automation::create_automation_workflow_run>("create_automation_workflow_run", Sync, "request"),
      command<&automation::start_automation_run>("start_automation_run", Sync, "runId"),
      command<&automation::pause_automation_run>("pause_automation_run", Sync, "runId"),
      command<&automation::resume_automation_run>("resume_automation_run", Sync, "runId"),
      command<&automation::resume_automation_workflow_run>("resume_automation_workflow_run", Sync,
                                                           "workflowRunId"),
      command<&automation::restart_automation_run>("restart_automation_run", Sync, "runId"),
      command<&automation::pause_automation_goal>("pause_automation_goal", Sync, "goalId"),
      command<&automation::resume_automation_goal>("resume_automation_goal", Sync, "goalId"),
      command<&automation::cancel_automation_run>("cancel_automation_run", Sync, "runId"),
      command<&automation::delete_automation_run>("delete_automation_run", Sync, "runId"),
      command<&automation::cancel_automation_workflow_run>("cancel_automation_workflow_run", Sync,
                                                           "workflowRunId"),
      command<&automation::delete_automation_workflow_run>("delete_automation_workflow_run", Sync,
                                                           "workflowRunId"),
      command<&turns::save_text_to_downloads>("save_text_to_downloads", Sync, "fileName", "content"),
      command<&turns::prepare_cli_handoff>("prepare_cli_handoff", Blocking, "request"),
      command<&providers::transcribe_audio>("transcribe_audio", Outside, "request"),
      command<&turns::send_chat_message>("send_chat_message", Sync, "request"),
      command<&turns::interrupt_chat_turn>("interrupt_chat_turn", Sync, "terminalTabId", "messageId"),
      command<&orchestration::run_auto_orchestration>("run_auto_orchestration", Sync, "request"),
      command<&turns::respond_assistant_approval>("respond_assistant_approval", Sync, "request"),
      command<&turns::set_tab_tool_approval_mode>("set_tab_tool_approval_mode", Sync, "request"),
      command<&git::get_git_panel>("get_git_panel", Outside, "projectRoot", "workspaceId"),
      command<&git::get_git_overview>("get_git_overview", Outside, "projectRoot", "workspaceId"),
      command<&git::get_git_file_diff>("get_git_file_diff", Outside, "projectRoot", "path", "workspaceId"),
      command<&git::get_git_log>("get_git_log", Outside, "projectRoot", "workspaceId"),
      command<&git::get_git_commit_history>("get_git_commit_history", Outside, "projectRoot", "branch",
                                            "query", "offset", "limit", "snapshotId", "workspaceId"),
      command<&git::get_git_push_preview>("get_git_push_preview", Outside, "projectRoot", "remote", "branch",
                                          "limit", "workspaceId"),
      command<&git::get_git_commit_details>("get_git_commit_details", Outside, "projectRoot", "commitHash",
                                            "maxDiffLines", "workspaceId"),
      command<&git::list_git_branches>("list_git_branches", Outside, "projectRoot", "workspaceId"),
      command<&git::checkout_git_branch>("checkout_git_branch", Outside, "projectRoot", "name",
                                         "workspaceId"),
      command<&git::create_git_branch>("create_git_branch", Outside, "projectRoot", "name", "sourceRef",
                                       "checkoutAfterCreate", "workspaceId"),
      command<&git::rename_git_branch>("rename_git_branch", Outside, "projectRoot", "oldName", "newName",
                                       "workspaceId"),
      command<&git::delete_git_branch>("delete_git_branch", Outside, "projectRoot", "name", "force",
                                       "workspaceId"),
      command<&git::merge_git_branch>("merge_git_branch", Outside, "projectRoot", "sourceBranch",
                                      "workspaceId"),
      command<&git::fetch_git>("fetch_git", Outside, "projectRoot", "remote", "workspaceId"),
      command<&git::pull_git>("pull_git", Outside, "projectRoot", "remote", "targetBranch", "pullOption",
                              "workspaceId"),
      command<&git::sync_git>("sync_git", Outside, "projectRoot", "remote", "targetBranch", "workspaceId"),
      command<&git::push_git>("push_git", Outside, "projectRoot", "remote", "targetBranch", "pushTags",
                              "noVerify", "forceWithLease", "pushToGerrit", "topic", "reviewers", "cc",
                              "workspaceId"),
      command<&git::get_github_issues>("get_github_issues", Outside, "projectRoot", "workspaceId"),
      command<&git::get_github_pull_requests>("get_github_pull_requests", Outside, "projectRoot",
                                              "workspaceId"),
      command<&git::stage_git_file>("stage_git_file", Outside, "projectRoot", "path", "workspaceId"),
      command<&git::unstage_git_file>("unstage_git_file", Outside, "projectRoot", "path", "workspaceId"),
      command<&git::discard_git_file>("discard_git_file", Outside, "projectRoot", "path", "workspaceId"),
      command<&git::commit_git_changes>("commit_git_changes", Outside, "projectRoot", "message", "stageAll",
                                        "workspaceId"),
      command<&workspace::open_workspace_in>("open_workspace_in", Sync, "path", "app", "args", "command"),
      command<&workspace::open_external_url>("open_external_url", Sync, "url"),
      command<&workspace::reveal_path_in_file_manager>("reveal_path_in_file_manager", Sync, "path"),
      command<&workspace::open_workspace_file>("open_workspace_file", Sync, "projectRoot", "path",
                                               "workspaceId"),
      command<&workspace::pick_workspace_folder>("pick_workspace_folder", Async, "path"),
      command<&workspace::complete_folder_path>("complete_folder_path", Sync, "path"),
      command<&workspace::pick_chat_attachments>("pick_chat_attachments", Async),
      command<&catalog::get_cli_skills>("get_cli_skills", Outside, "cliId", "projectRoot", "workspaceId"),
      command<&catalog::detect_engines>("detect_engines", Outside),
      command<&catalog::get_claude_settings_path>("get_claude_settings_path", Sync),
      command<&catalog::get_codex_config_path>("get_codex_config_path", Sync),
      command<&catalog::get_gemini_settings_path>("get_gemini_settings_path", Sync),
      command<&catalog::reload_codex_runtime_config>("reload_codex_runtime_config", Sync),
      command<&catalog::list_global_mcp_servers>("list_global_mcp_servers", Sync),
      command<&catalog::list_codex_mcp_runtime_servers>("list_codex_mcp_runtime_servers", Sync,
                                                        "workspaceId"),
      command<&process::test_ssh_connection>("test_ssh_connection", Outside, "connection"),
      command<&workspace::search_workspace_files>("search_workspace_files", Outside, "projectRoot", "query",
                                                  "workspaceId"),
      command<&workspace::search_workspace_text>("search_workspace_text", Outside, "projectRoot", "query",
                                                 "caseSensitive", "wholeWord", "isRegex", "includePattern",
                                                 "excludePattern", "workspaceId"),
      command<&workspace::code_intel_definition>("code_intel_definition", Async, "workspaceId", "filePath",
                                                 "line", "character"),
      command<&workspace::code_intel_references>("code_intel_references", Async, "workspaceId", "filePath",
                                                 "line", "character", "includeDeclaration"),
      command<&workspace::get_workspace_file_index>("get_workspace_file_index", Outside, "projectRoot",
                                                    "workspaceId"),
      command<&workspace::list_workspace_entries>("list_workspace_entries", Outside, "projectRoot",
                                                  "relativePath", "workspaceId"),
      command<&workspace::create_workspace_file>("create_workspace_file", Sync, "projectRoot", "relativePath",
                                                 "workspaceId"),
      command<&workspace::create_workspace_directory>("create_workspace_directory", Sync, "projectRoot",
                                                      "relativePath", "workspaceId"),
      command<&workspace::trash_workspace_item>("trash_workspace_item", Sync, "projectRoot", "relativePath",
                                                "workspaceId"),
      command<&workspace::list_external_absolute_directory_children>(
          "list_external_absolute_directory_children", Outside, "directoryPath"),
      command<&workspace::read_external_absolute_file>("read_external_absolute_file", Outside, "path"),
      command<&workspace::read_workspace_preview_file>("read_workspace_preview_file", Outside, "projectRoot",
                                                       "relativePath", "workspaceId"),
      command<&workspace::write_workspace_preview_file>(
          "write_workspace_preview_file", Outside, "projectRoot", "relativePath", "content", "workspaceId"),
      command<&workspace::write_external_absolute_file>("write_external_absolute_file", Outside, "path",
                                                        "content"),
      command<&history::local_usage_statistics_answer>("local_usage_statistics", Sync, "scope", "provider",
                                                       "dateRange", "workspacePath", "viewFields"),
      command<&history::list_workspace_sessions>("list_workspace_sessions", Async, "workspaceId", "query",
                                                 "cursor", "limit"),
      command<&history::list_global_codex_sessions>("list_global_codex_sessions", Async, "query", "cursor",
                                                    "limit"),
      command<&history::list_project_related_codex_sessions>("list_project_related_codex_sessions", Async,
                                                             "workspaceId", "query", "cursor", "limit"),
      command<&history::get_workspace_session_projection_summary>("get_workspace_session_projection_summary",
                                                                  Async, "workspaceId", "query"),
      command<&history::archive_workspace_sessions>("archive_workspace_sessions", Async, "workspaceId",
                                                    "sessionIds"),
      command<&history::unarchive_workspace_sessions>("unarchive_workspace_sessions", Async, "workspaceId",
                                                      "sessionIds"),
      command<&history::delete_workspace_sessions>("delete_workspace_sessions", Async, "workspaceId",
                                                   "sessionIds"),
      command<&core::ensure_pty_session>("ensure_pty_session", Sync, "request"),
      command<&core::write_pty_input>("write_pty_input", Sync, "request"),
      command<&core::resize_pty_session>("resize_pty_session", Sync, "request"),
      command<&core::close_pty_session>("close_pty_session", Sync, "terminalTabId"),
      command<&core::runtime_log_detect_profiles>("runtime_log_detect_profiles", Outside, "workspaceId"),
      command<&core::runtime_log_start>("runtime_log_start", Sync, "workspaceId", "profileId",
                                        "commandOverride"),
      command<&core::runtime_log_stop>("runtime_log_stop", Sync, "workspaceId"),
      command<&core::runtime_log_get_session>("runtime_log_get_session", Sync, "workspaceId"),
      command<&core::runtime_log_mark_exit>("runtime_log_mark_exit", Sync, "workspaceId", "exitCode"),
      command<&core::get_settings>("get_settings", Sync),
      command<&core::get_storage_info>("get_storage_info", Sync),
      command<&core::update_settings>("update_settings", Sync, "settings"),
      command<&providers::refresh_provider_models>("refresh_provider_models", Outside, "serviceType",
                                                   "providerId"),
      command<&providers::send_api_chat_message>("send_api_chat_message", Outside, "request"),
      command<&automation::send_test_email_notification>("send_test_email_notification", Outside, "config"),
      command<&catalog::execute_acp_command>("execute_acp_command", Outside, "command", "cliId"),
      command<&catalog::get_acp_commands>("get_acp_commands", Sync, "cliId"),
      command<&catalog::get_acp_session>("get_acp_session", Sync),
      command<&catalog::get_acp_capabilities>("get_acp_capabilities", Sync, "cliId"),
      command<&storage::semantic_recall>("semantic_recall", Sync, "request"),
  };
}

}  // namespace

std::span<const CommandSpec> command_table() {
  static const std::vector<CommandSpec> table = make_table();
  return table;
}

const CommandSpec* find_command(std::string_view name) {
  auto table = command_table();
  auto it = std::find_if(table.begin(), table.end(), [&](const CommandSpec& c) { return c.name == name; });
  return it == table.end() ? nullptr : &*it;
}

}  // namespace quarrow::commands
