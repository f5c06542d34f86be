// The command table: every name the page may call, in registration order.
#include "commands/command_table.hpp"

#include <algorithm>
#include <array>

#include "commands/command_bodies.hpp"

namespace quarrow::commands {
namespace {

using K = ArgKind;

constexpr ArgSpec a_load_app_state[] = {
    {"app", K::App}, {"store", K::Store}, {"projectRoot", K::OptString}, {"refreshRuntime", K::OptBool}};
constexpr ArgSpec a_run_checks[] = {{"app", K::App},
                                    {"store", K::Store},
                                    {"projectRoot", K::OptString},
                                    {"cliId", K::OptString},
                                    {"terminalTabId", K::OptString}};
constexpr ArgSpec a_submit_prompt[] = {
    {"app", K::App}, {"store", K::Store}, {"request", K::Record, "AgentPromptRequest"}};
constexpr ArgSpec a_request_review[] = {{"app", K::App}, {"store", K::Store}, {"agentId", K::String}};
constexpr ArgSpec a_get_context_store[] = {{"store", K::Store}};
constexpr ArgSpec a_get_task_kernel[] = {{"store", K::Store}, {"terminalTabId", K::String}};
constexpr ArgSpec a_mark_kernel_fact_status[] = {
    {"store", K::Store}, {"factId", K::String}, {"status", K::String}};
constexpr ArgSpec a_pin_kernel_memory[] = {{"store", K::Store}, {"factId", K::String}};
constexpr ArgSpec a_create_manual_kernel_checkpoint[] = {{"store", K::Store}, {"terminalTabId", K::String}};
constexpr ArgSpec a_get_conversation_history[] = {{"store", K::Store}, {"agentId", K::String}};
constexpr ArgSpec a_load_terminal_state[] = {{"store", K::Store}};
constexpr ArgSpec a_load_terminal_session[] = {{"store", K::Store}, {"terminalTabId", K::String}};
constexpr ArgSpec a_save_terminal_state[] = {{"store", K::Store},
                                             {"state", K::Record, "PersistedTerminalState"}};
constexpr ArgSpec a_append_chat_messages[] = {{"store", K::Store},
                                              {"request", K::Record, "MessageEventsAppendRequest"}};
constexpr ArgSpec a_update_chat_message_stream[] = {{"store", K::Store},
                                                    {"request", K::Record, "MessageStreamUpdateRequest"}};
constexpr ArgSpec a_finalize_chat_message[] = {{"store", K::Store},
                                               {"request", K::Record, "MessageFinalizeRequest"}};
constexpr ArgSpec a_save_generated_image_artifact[] = {
    {"request", K::Record, "SaveGeneratedImageArtifactRequest"}};
constexpr ArgSpec a_delete_chat_message_record[] = {{"store", K::Store},
                                                    {"request", K::Record, "MessageDeleteRequest"}};
constexpr ArgSpec a_delete_chat_session_by_tab[] = {{"store", K::Store}, {"terminalTabId", K::String}};
constexpr ArgSpec a_update_chat_message_blocks[] = {{"store", K::Store},
                                                    {"request", K::Record, "MessageBlocksUpdateRequest"}};
constexpr ArgSpec a_list_automation_jobs[] = {{"store", K::Store}};
constexpr ArgSpec a_get_automation_job[] = {{"store", K::Store}, {"jobId", K::String}};
constexpr ArgSpec a_create_automation_job[] = {{"store", K::Store}, {"job", K::Record, "AutomationJobDraft"}};
constexpr ArgSpec a_update_automation_job[] = {
    {"store", K::Store}, {"jobId", K::String}, {"job", K::Record, "AutomationJobDraft"}};
constexpr ArgSpec a_delete_automation_job[] = {{"store", K::Store}, {"jobId", K::String}};
constexpr ArgSpec a_list_automation_workflows[] = {{"store", K::Store}};
constexpr ArgSpec a_get_automation_workflow[] = {{"store", K::Store}, {"workflowId", K::String}};
constexpr ArgSpec a_create_automation_workflow[] = {{"store", K::Store},
                                                    {"workflow", K::Record, "AutomationWorkflowDraft"}};
constexpr ArgSpec a_update_automation_workflow[] = {
    {"store", K::Store}, {"workflowId", K::String}, {"workflow", K::Record, "AutomationWorkflowDraft"}};
constexpr ArgSpec a_delete_automation_workflow[] = {{"store", K::Store}, {"workflowId", K::String}};
constexpr ArgSpec a_list_automation_runs[] = {{"store", K::Store}};
constexpr ArgSpec a_list_automation_job_runs[] = {{"store", K::Store}, {"jobId", K::OptString}};
constexpr ArgSpec a_get_automation_run_detail[] = {{"store", K::Store}, {"runId", K::String}};
constexpr ArgSpec a_list_automation_workflow_runs[] = {{"store", K::Store}, {"workflowId", K::OptString}};
constexpr ArgSpec a_get_automation_workflow_run_detail[] = {{"store", K::Store},
                                                            {"workflowRunId", K::String}};
constexpr ArgSpec a_get_automation_rule_profile[] = {{"store", K::Store}};
constexpr ArgSpec a_update_automation_rule_profile[] = {{"store", K::Store},
                                                        {"profile", K::Record, "AutomationRuleProfile"}};
constexpr ArgSpec a_update_automation_goal_rule_config[] = {
    {"store", K::Store}, {"goalId", K::String}, {"ruleConfig", K::Record, "AutomationGoalRuleConfig"}};
constexpr ArgSpec a_create_automation_run[] = {
    {"app", K::App}, {"store", K::Store}, {"request", K::Record, "CreateAutomationRunRequest"}};
constexpr ArgSpec a_create_automation_run_from_job[] = {
    {"app", K::App}, {"store", K::Store}, {"request", K::Record, "CreateAutomationRunFromJobRequest"}};
constexpr ArgSpec a_create_automation_workflow_run[] = {
    {"app", K::App}, {"store", K::Store}, {"request", K::Record, "CreateAutomationWorkflowRunRequest"}};
constexpr ArgSpec a_start_automation_run[] = {{"app", K::App}, {"store", K::Store}, {"runId", K::String}};
constexpr ArgSpec a_pause_automation_run[] = {{"store", K::Store}, {"runId", K::String}};
constexpr ArgSpec a_resume_automation_run[] = {{"app", K::App}, {"store", K::Store}, {"runId", K::String}};
constexpr ArgSpec a_resume_automation_workflow_run[] = {
    {"app", K::App}, {"store", K::Store}, {"workflowRunId", K::String}};
constexpr ArgSpec a_restart_automation_run[] = {{"app", K::App}, {"store", K::Store}, {"runId", K::String}};
constexpr ArgSpec a_pause_automation_goal[] = {{"store", K::Store}, {"goalId", K::String}};
constexpr ArgSpec a_resume_automation_goal[] = {{"app", K::App}, {"store", K::Store}, {"goalId", K::String}};
constexpr ArgSpec a_cancel_automation_run[] = {{"store", K::Store}, {"runId", K::String}};
constexpr ArgSpec a_delete_automation_run[] = {{"store", K::Store}, {"runId", K::String}};
constexpr ArgSpec a_cancel_automation_workflow_run[] = {{"store", K::Store}, {"workflowRunId", K::String}};
constexpr ArgSpec a_delete_automation_workflow_run[] = {{"store", K::Store}, {"workflowRunId", K::String}};
constexpr ArgSpec a_save_text_to_downloads[] = {{"fileName", K::String}, {"content", K::String}};
constexpr ArgSpec a_prepare_cli_handoff[] = {{"store", K::Store},
                                             {"request", K::Record, "CliHandoffRequest"}};
constexpr ArgSpec a_transcribe_audio[] = {{"store", K::Store},
                                          {"request", K::Record, "TranscribeAudioRequest"}};
constexpr ArgSpec a_send_chat_message[] = {
    {"app", K::App}, {"store", K::Store}, {"request", K::Record, "ChatPromptRequest"}};
constexpr ArgSpec a_interrupt_chat_turn[] = {
    {"store", K::Store}, {"terminalTabId", K::String}, {"messageId", K::String}};
constexpr ArgSpec a_run_auto_orchestration[] = {
    {"app", K::App}, {"store", K::Store}, {"request", K::Record, "AutoOrchestrationRequest"}};
constexpr ArgSpec a_respond_assistant_approval[] = {{"store", K::Store},
                                                    {"request", K::Record, "ClaudeApprovalResponseRequest"}};
constexpr ArgSpec a_set_tab_tool_approval_mode[] = {{"store", K::Store},
                                                    {"request", K::Record, "TabToolApprovalModeRequest"}};
constexpr ArgSpec a_get_git_panel[] = {
    {"store", K::Store}, {"projectRoot", K::String}, {"workspaceId", K::OptString}};
constexpr ArgSpec a_get_git_overview[] = {
    {"store", K::Store}, {"projectRoot", K::String}, {"workspaceId", K::OptString}};
constexpr ArgSpec a_get_git_file_diff[] = {
    {"store", K::Store}, {"projectRoot", K::String}, {"path", K::String}, {"workspaceId", K::OptString}};
constexpr ArgSpec a_get_git_log[] = {
    {"store", K::Store}, {"projectRoot", K::String}, {"workspaceId", K::OptString}};
constexpr ArgSpec a_get_git_commit_history[] = {{"store", K::Store},          {"projectRoot", K::String},
                                                {"branch", K::OptString},     {"query", K::OptString},
                                                {"offset", K::OptU64},        {"limit", K::OptU64},
                                                {"snapshotId", K::OptString}, {"workspaceId", K::OptString}};
constexpr ArgSpec a_get_git_push_preview[] = {{"store", K::Store},   {"projectRoot", K::String},
                                              {"remote", K::String}, {"branch", K::String},
                                              {"limit", K::OptU64},  {"workspaceId", K::OptString}};
constexpr ArgSpec a_get_git_commit_details[] = {{"store", K::Store},
                                                {"projectRoot", K::String},
                                                {"commitHash", K::String},
                                                {"maxDiffLines", K::OptU32},
                                                {"workspaceId", K::OptString}};
constexpr ArgSpec a_list_git_branches[] = {
    {"store", K::Store}, {"projectRoot", K::String}, {"workspaceId", K::OptString}};
constexpr ArgSpec a_checkout_git_branch[] = {
    {"store", K::Store}, {"projectRoot", K::String}, {"name", K::String}, {"workspaceId", K::OptString}};
constexpr ArgSpec a_create_git_branch[] = {
    {"store", K::Store},         {"projectRoot", K::String},          {"name", K::String},
    {"sourceRef", K::OptString}, {"checkoutAfterCreate", K::OptBool}, {"workspaceId", K::OptString}};
constexpr ArgSpec a_rename_git_branch[] = {{"store", K::Store},
                                           {"projectRoot", K::String},
                                           {"oldName", K::String},
                                           {"newName", K::String},
                                           {"workspaceId", K::OptString}};
constexpr ArgSpec a_delete_git_branch[] = {{"store", K::Store},
                                           {"projectRoot", K::String},
                                           {"name", K::String},
                                           {"force", K::OptBool},
                                           {"workspaceId", K::OptString}};
constexpr ArgSpec a_merge_git_branch[] = {{"store", K::Store},
                                          {"projectRoot", K::String},
                                          {"sourceBranch", K::String},
                                          {"workspaceId", K::OptString}};
constexpr ArgSpec a_fetch_git[] = {
    {"store", K::Store}, {"projectRoot", K::String}, {"remote", K::OptString}, {"workspaceId", K::OptString}};
constexpr ArgSpec a_pull_git[] = {{"store", K::Store},          {"projectRoot", K::String},
                                  {"remote", K::OptString},     {"targetBranch", K::OptString},
                                  {"pullOption", K::OptString}, {"workspaceId", K::OptString}};
constexpr ArgSpec a_sync_git[] = {{"store", K::Store},
                                  {"projectRoot", K::String},
                                  {"remote", K::OptString},
                                  {"targetBranch", K::OptString},
                                  {"workspaceId", K::OptString}};
constexpr ArgSpec a_push_git[] = {{"store", K::Store},
                                  {"projectRoot", K::String},
                                  {"remote", K::OptString},
                                  {"targetBranch", K::OptString},
                                  {"pushTags", K::OptBool},
                                  {"noVerify", K::OptBool},
                                  {"forceWithLease", K::OptBool},
                                  {"pushToGerrit", K::OptBool},
                                  {"topic", K::OptString},
                                  {"reviewers", K::OptString},
                                  {"cc", K::OptString},
                                  {"workspaceId", K::OptString}};
constexpr ArgSpec a_get_github_issues[] = {
    {"store", K::Store}, {"projectRoot", K::String}, {"workspaceId", K::OptString}};
constexpr ArgSpec a_get_github_pull_requests[] = {
    {"store", K::Store}, {"projectRoot", K::String}, {"workspaceId", K::OptString}};
constexpr ArgSpec a_stage_git_file[] = {
    {"store", K::Store}, {"projectRoot", K::String}, {"path", K::String}, {"workspaceId", K::OptString}};
constexpr ArgSpec a_unstage_git_file[] = {
    {"store", K::Store}, {"projectRoot", K::String}, {"path", K::String}, {"workspaceId", K::OptString}};
constexpr ArgSpec a_discard_git_file[] = {
    {"store", K::Store}, {"projectRoot", K::String}, {"path", K::String}, {"workspaceId", K::OptString}};
constexpr ArgSpec a_commit_git_changes[] = {{"store", K::Store},
                                            {"projectRoot", K::String},
                                            {"message", K::String},
                                            {"stageAll", K::OptBool},
                                            {"workspaceId", K::OptString}};
constexpr ArgSpec a_open_workspace_in[] = {
    {"path", K::String}, {"app", K::OptString}, {"args", K::StringList}, {"command", K::OptString}};
constexpr ArgSpec a_open_external_url[] = {{"store", K::Store}, {"url", K::String}};
constexpr ArgSpec a_reveal_path_in_file_manager[] = {{"path", K::String}};
constexpr ArgSpec a_open_workspace_file[] = {
    {"store", K::Store}, {"projectRoot", K::String}, {"path", K::String}, {"workspaceId", K::OptString}};
constexpr ArgSpec a_pick_workspace_folder[] = {{"app", K::App}};
constexpr ArgSpec a_pick_chat_attachments[] = {{"app", K::App}};
constexpr ArgSpec a_get_cli_skills[] = {{"app", K::App},
                                        {"store", K::Store},
                                        {"cliId", K::String},
                                        {"projectRoot", K::String},
                                        {"workspaceId", K::OptString}};
constexpr ArgSpec a_detect_engines[] = {{"store", K::Store}};
constexpr ArgSpec a_list_codex_mcp_runtime_servers[] = {{"store", K::Store}, {"workspaceId", K::OptString}};
constexpr ArgSpec a_test_ssh_connection[] = {{"connection", K::Record, "SshConnectionConfig"}};
constexpr ArgSpec a_search_workspace_files[] = {
    {"store", K::Store}, {"projectRoot", K::String}, {"query", K::String}, {"workspaceId", K::OptString}};
constexpr ArgSpec a_search_workspace_text[] = {{"store", K::Store},
                                               {"projectRoot", K::String},
                                               {"query", K::String},
                                               {"caseSensitive", K::Bool},
                                               {"wholeWord", K::Bool},
                                               {"isRegex", K::Bool},
                                               {"includePattern", K::OptString},
                                               {"excludePattern", K::OptString},
                                               {"workspaceId", K::OptString}};
constexpr ArgSpec a_code_intel_definition[] = {{"workspaceId", K::String},
                                               {"filePath", K::String},
                                               {"line", K::U32},
                                               {"character", K::U32},
                                               {"store", K::Store}};
constexpr ArgSpec a_code_intel_references[] = {
    {"workspaceId", K::String},         {"filePath", K::String}, {"line", K::U32}, {"character", K::U32},
    {"includeDeclaration", K::OptBool}, {"store", K::Store}};
constexpr ArgSpec a_get_workspace_file_index[] = {
    {"store", K::Store}, {"projectRoot", K::String}, {"workspaceId", K::OptString}};
constexpr ArgSpec a_list_workspace_entries[] = {{"store", K::Store},
                                                {"projectRoot", K::String},
                                                {"relativePath", K::OptString},
                                                {"workspaceId", K::OptString}};
constexpr ArgSpec a_create_workspace_file[] = {{"store", K::Store},
                                               {"projectRoot", K::String},
                                               {"relativePath", K::String},
                                               {"workspaceId", K::OptString}};
constexpr ArgSpec a_create_workspace_directory[] = {{"store", K::Store},
                                                    {"projectRoot", K::String},
                                                    {"relativePath", K::String},
                                                    {"workspaceId", K::OptString}};
constexpr ArgSpec a_trash_workspace_item[] = {{"store", K::Store},
                                              {"projectRoot", K::String},
                                              {"relativePath", K::String},
                                              {"workspaceId", K::OptString}};
constexpr ArgSpec a_list_external_absolute_directory_children[] = {{"directoryPath", K::String}};
constexpr ArgSpec a_read_external_absolute_file[] = {{"path", K::String}};
constexpr ArgSpec a_read_workspace_preview_file[] = {{"store", K::Store},
                                                     {"projectRoot", K::String},
                                                     {"relativePath", K::String},
                                                     {"workspaceId", K::OptString}};
constexpr ArgSpec a_write_workspace_preview_file[] = {{"store", K::Store},
                                                      {"projectRoot", K::String},
                                                      {"relativePath", K::String},
                                                      {"content", K::String},
                                                      {"workspaceId", K::OptString}};
constexpr ArgSpec a_write_external_absolute_file[] = {{"path", K::String}, {"content", K::String}};
constexpr ArgSpec a_local_usage_statistics[] = {{"scope", K::OptString},
                                                {"provider", K::OptString},
                                                {"dateRange", K::OptString},
                                                {"workspacePath", K::OptString}};
constexpr ArgSpec a_list_workspace_sessions[] = {{"workspaceId", K::String},
                                                 {"query", K::OptRecord, "WorkspaceSessionCatalogQuery"},
                                                 {"cursor", K::OptString},
                                                 {"limit", K::OptU32},
                                                 {"store", K::Store}};
constexpr ArgSpec a_list_global_codex_sessions[] = {{"query", K::OptRecord, "WorkspaceSessionCatalogQuery"},
                                                    {"cursor", K::OptString},
                                                    {"limit", K::OptU32},
                                                    {"store", K::Store}};
constexpr ArgSpec a_list_project_related_codex_sessions[] = {
    {"workspaceId", K::String},
    {"query", K::OptRecord, "WorkspaceSessionCatalogQuery"},
    {"cursor", K::OptString},
    {"limit", K::OptU32},
    {"store", K::Store}};
constexpr ArgSpec a_get_workspace_session_projection_summary[] = {
    {"workspaceId", K::String}, {"query", K::OptRecord, "WorkspaceSessionCatalogQuery"}, {"store", K::Store}};
constexpr ArgSpec a_archive_workspace_sessions[] = {
    {"workspaceId", K::String}, {"sessionIds", K::StringList}, {"store", K::Store}};
constexpr ArgSpec a_unarchive_workspace_sessions[] = {
    {"workspaceId", K::String}, {"sessionIds", K::StringList}, {"store", K::Store}};
constexpr ArgSpec a_delete_workspace_sessions[] = {
    {"workspaceId", K::String}, {"sessionIds", K::StringList}, {"store", K::Store}};
constexpr ArgSpec a_ensure_pty_session[] = {
    {"app", K::App}, {"store", K::Store}, {"request", K::Record, "PtyEnsureRequest"}};
constexpr ArgSpec a_write_pty_input[] = {{"store", K::Store}, {"request", K::Record, "PtyInputRequest"}};
constexpr ArgSpec a_resize_pty_session[] = {{"store", K::Store}, {"request", K::Record, "PtyResizeRequest"}};
constexpr ArgSpec a_close_pty_session[] = {{"store", K::Store}, {"terminalTabId", K::String}};
constexpr ArgSpec a_runtime_log_detect_profiles[] = {{"store", K::Store}, {"workspaceId", K::String}};
constexpr ArgSpec a_runtime_log_start[] = {{"app", K::App},
                                           {"store", K::Store},
                                           {"workspaceId", K::String},
                                           {"profileId", K::OptString},
                                           {"commandOverride", K::OptString}};
constexpr ArgSpec a_runtime_log_stop[] = {{"app", K::App}, {"store", K::Store}, {"workspaceId", K::String}};
constexpr ArgSpec a_runtime_log_get_session[] = {{"store", K::Store}, {"workspaceId", K::String}};
constexpr ArgSpec a_runtime_log_mark_exit[] = {
    {"store", K::Store}, {"workspaceId", K::String}, {"exitCode", K::I32}};
constexpr ArgSpec a_get_settings[] = {{"store", K::Store}};
constexpr ArgSpec a_update_settings[] = {{"store", K::Store}, {"settings", K::Record, "AppSettings"}};
constexpr ArgSpec a_refresh_provider_models[] = {
    {"store", K::Store}, {"serviceType", K::String}, {"providerId", K::String}};
constexpr ArgSpec a_send_api_chat_message[] = {
    {"app", K::App}, {"store", K::Store}, {"request", K::Record, "ApiChatRequest"}};
constexpr ArgSpec a_send_test_email_notification[] = {{"config", K::Record, "NotificationConfig"}};
constexpr ArgSpec a_execute_acp_command[] = {
    {"store", K::Store}, {"command", K::Record, "AcpCommand"}, {"cliId", K::String}};
constexpr ArgSpec a_get_acp_commands[] = {{"cliId", K::String}};
constexpr ArgSpec a_get_acp_session[] = {{"store", K::Store}};
constexpr ArgSpec a_get_acp_capabilities[] = {{"cliId", K::String}};
constexpr ArgSpec a_semantic_recall[] = {{"store", K::Store},
                                         {"request", K::Record, "SemanticRecallRequest"}};

constexpr std::span<const ArgSpec> none{};

const std::array<CommandSpec, 140> kTable{{
    {"load_app_state", RunsAs::Sync, a_load_app_state, &body_load_app_state, "core"},
    {"run_checks", RunsAs::Sync, a_run_checks, &body_run_checks, "core"},
    {"submit_prompt", RunsAs::Sync, a_submit_prompt, &body_submit_prompt, "core"},
    {"request_review", RunsAs::Sync, a_request_review, &body_request_review, "core"},
    {"get_context_store", RunsAs::Sync, a_get_context_store, &body_get_context_store, "core"},
    {"get_task_kernel", RunsAs::Sync, a_get_task_kernel, &body_get_task_kernel, "storage"},
    {"mark_kernel_fact_status", RunsAs::Sync, a_mark_kernel_fact_status, &body_mark_kernel_fact_status,
     "storage"},
    {"pin_kernel_memory", RunsAs::Sync, a_pin_kernel_memory, &body_pin_kernel_memory, "storage"},
    {"create_manual_kernel_checkpoint", RunsAs::Sync, a_create_manual_kernel_checkpoint,
     &body_create_manual_kernel_checkpoint, "storage"},
    {"get_conversation_history", RunsAs::Sync, a_get_conversation_history, &body_get_conversation_history,
     "core"},
    {"load_terminal_state", RunsAs::Sync, a_load_terminal_state, &body_load_terminal_state, "storage"},
    {"load_terminal_session", RunsAs::Sync, a_load_terminal_session, &body_load_terminal_session, "storage"},
    {"save_terminal_state", RunsAs::Sync, a_save_terminal_state, &body_save_terminal_state, "storage"},
    {"append_chat_messages", RunsAs::Sync, a_append_chat_messages, &body_append_chat_messages, "storage"},
    {"update_chat_message_stream", RunsAs::Sync, a_update_chat_message_stream,
     &body_update_chat_message_stream, "storage"},
    {"finalize_chat_message", RunsAs::Sync, a_finalize_chat_message, &body_finalize_chat_message, "storage"},
    {"save_generated_image_artifact", RunsAs::Sync, a_save_generated_image_artifact,
     &body_save_generated_image_artifact, "chat"},
    {"delete_chat_message_record", RunsAs::Sync, a_delete_chat_message_record,
     &body_delete_chat_message_record, "storage"},
    {"delete_chat_session_by_tab", RunsAs::Sync, a_delete_chat_session_by_tab,
     &body_delete_chat_session_by_tab, "storage"},
    {"update_chat_message_blocks", RunsAs::Sync, a_update_chat_message_blocks,
     &body_update_chat_message_blocks, "storage"},
    {"list_automation_jobs", RunsAs::Sync, a_list_automation_jobs, &body_list_automation_jobs, "automation"},
    {"get_automation_job", RunsAs::Sync, a_get_automation_job, &body_get_automation_job, "automation"},
    {"create_automation_job", RunsAs::Sync, a_create_automation_job, &body_create_automation_job,
     "automation"},
    {"update_automation_job", RunsAs::Sync, a_update_automation_job, &body_update_automation_job,
     "automation"},
    {"delete_automation_job", RunsAs::Sync, a_delete_automation_job, &body_delete_automation_job,
     "automation"},
    {"list_automation_workflows", RunsAs::Sync, a_list_automation_workflows, &body_list_automation_workflows,
     "automation"},
    {"get_automation_workflow", RunsAs::Sync, a_get_automation_workflow, &body_get_automation_workflow,
     "automation"},
    {"create_automation_workflow", RunsAs::Sync, a_create_automation_workflow,
     &body_create_automation_workflow, "automation"},
    {"update_automation_workflow", RunsAs::Sync, a_update_automation_workflow,
     &body_update_automation_workflow, "automation"},
    {"delete_automation_workflow", RunsAs::Sync, a_delete_automation_workflow,
     &body_delete_automation_workflow, "automation"},
    {"list_automation_runs", RunsAs::Sync, a_list_automation_runs, &body_list_automation_runs, "automation"},
    {"list_automation_job_runs", RunsAs::Sync, a_list_automation_job_runs, &body_list_automation_job_runs,
     "automation"},
    {"get_automation_run_detail", RunsAs::Sync, a_get_automation_run_detail, &body_get_automation_run_detail,
     "automation"},
    {"list_automation_workflow_runs", RunsAs::Sync, a_list_automation_workflow_runs,
     &body_list_automation_workflow_runs, "automation"},
    {"get_automation_workflow_run_detail", RunsAs::Sync, a_get_automation_workflow_run_detail,
     &body_get_automation_workflow_run_detail, "automation"},
    {"get_automation_rule_profile", RunsAs::Sync, a_get_automation_rule_profile,
     &body_get_automation_rule_profile, "automation"},
    {"update_automation_rule_profile", RunsAs::Sync, a_update_automation_rule_profile,
     &body_update_automation_rule_profile, "automation"},
    {"update_automation_goal_rule_config", RunsAs::Sync, a_update_automation_goal_rule_config,
     &body_update_automation_goal_rule_config, "automation"},
    {"create_automation_run", RunsAs::Sync, a_create_automation_run, &body_create_automation_run,
     "automation"},
    {"create_automation_run_from_job", RunsAs::Sync, a_create_automation_run_from_job,
     &body_create_automation_run_from_job, "automation"},
    {"create_automation_workflow_run", RunsAs::Sync, a_create_automation_workflow_run,
     &body_create_automation_workflow_run, "automation"},
    {"start_automation_run", RunsAs::Sync, a_start_automation_run, &body_start_automation_run, "automation"},
    {"pause_automation_run", RunsAs::Sync, a_pause_automation_run, &body_pause_automation_run, "automation"},
    {"resume_automation_run", RunsAs::Sync, a_resume_automation_run, &body_resume_automation_run,
     "automation"},
    {"resume_automation_workflow_run", RunsAs::Sync, a_resume_automation_workflow_run,
     &body_resume_automation_workflow_run, "automation"},
    {"restart_automation_run", RunsAs::Sync, a_restart_automation_run, &body_restart_automation_run,
     "automation"},
    {"pause_automation_goal", RunsAs::Sync, a_pause_automation_goal, &body_pause_automation_goal,
     "automation"},
    {"resume_automation_goal", RunsAs::Sync, a_resume_automation_goal, &body_resume_automation_goal,
     "automation"},
    {"cancel_automation_run", RunsAs::Sync, a_cancel_automation_run, &body_cancel_automation_run,
     "automation"},
    {"delete_automation_run", RunsAs::Sync, a_delete_automation_run, &body_delete_automation_run,
     "automation"},
    {"cancel_automation_workflow_run", RunsAs::Sync, a_cancel_automation_workflow_run,
     &body_cancel_automation_workflow_run, "automation"},
    {"delete_automation_workflow_run", RunsAs::Sync, a_delete_automation_workflow_run,
     &body_delete_automation_workflow_run, "automation"},
    {"save_text_to_downloads", RunsAs::Sync, a_save_text_to_downloads, &body_save_text_to_downloads,
     "chat_turns"},
    {"prepare_cli_handoff", RunsAs::AsyncBlocking, a_prepare_cli_handoff, &body_prepare_cli_handoff,
     "chat_turns"},
    {"transcribe_audio", RunsAs::Sync, a_transcribe_audio, &body_transcribe_audio, "providers"},
    {"send_chat_message", RunsAs::Sync, a_send_chat_message, &body_send_chat_message, "chat_turns"},
    {"interrupt_chat_turn", RunsAs::Sync, a_interrupt_chat_turn, &body_interrupt_chat_turn, "chat_turns"},
    {"run_auto_orchestration", RunsAs::Sync, a_run_auto_orchestration, &body_run_auto_orchestration,
     "orchestration"},
    {"respond_assistant_approval", RunsAs::Sync, a_respond_assistant_approval,
     &body_respond_assistant_approval, "chat_turns"},
    {"set_tab_tool_approval_mode", RunsAs::Sync, a_set_tab_tool_approval_mode,
     &body_set_tab_tool_approval_mode, "chat_turns"},
    {"get_git_panel", RunsAs::Sync, a_get_git_panel, &body_get_git_panel, "git"},
    {"get_git_overview", RunsAs::Sync, a_get_git_overview, &body_get_git_overview, "git"},
    {"get_git_file_diff", RunsAs::Sync, a_get_git_file_diff, &body_get_git_file_diff, "git"},
    {"get_git_log", RunsAs::Sync, a_get_git_log, &body_get_git_log, "git"},
    {"get_git_commit_history", RunsAs::Sync, a_get_git_commit_history, &body_get_git_commit_history, "git"},
    {"get_git_push_preview", RunsAs::Sync, a_get_git_push_preview, &body_get_git_push_preview, "git"},
    {"get_git_commit_details", RunsAs::Sync, a_get_git_commit_details, &body_get_git_commit_details, "git"},
    {"list_git_branches", RunsAs::Sync, a_list_git_branches, &body_list_git_branches, "git"},
    {"checkout_git_branch", RunsAs::Sync, a_checkout_git_branch, &body_checkout_git_branch, "git"},
    {"create_git_branch", RunsAs::Sync, a_create_git_branch, &body_create_git_branch, "git"},
    {"rename_git_branch", RunsAs::Sync, a_rename_git_branch, &body_rename_git_branch, "git"},
    {"delete_git_branch", RunsAs::Sync, a_delete_git_branch, &body_delete_git_branch, "git"},
    {"merge_git_branch", RunsAs::Sync, a_merge_git_branch, &body_merge_git_branch, "git"},
    {"fetch_git", RunsAs::Sync, a_fetch_git, &body_fetch_git, "git"},
    {"pull_git", RunsAs::Sync, a_pull_git, &body_pull_git, "git"},
    {"sync_git", RunsAs::Sync, a_sync_git, &body_sync_git, "git"},
    {"push_git", RunsAs::Sync, a_push_git, &body_push_git, "git"},
    {"get_github_issues", RunsAs::Sync, a_get_github_issues, &body_get_github_issues, "git"},
    {"get_github_pull_requests", RunsAs::Sync, a_get_github_pull_requests, &body_get_github_pull_requests,
     "git"},
    {"stage_git_file", RunsAs::Sync, a_stage_git_file, &body_stage_git_file, "git"},
    {"unstage_git_file", RunsAs::Sync, a_unstage_git_file, &body_unstage_git_file, "git"},
    {"discard_git_file", RunsAs::Sync, a_discard_git_file, &body_discard_git_file, "git"},
    {"commit_git_changes", RunsAs::Sync, a_commit_git_changes, &body_commit_git_changes, "git"},
    {"open_workspace_in", RunsAs::Sync, a_open_workspace_in, &body_open_workspace_in, "workspace"},
    {"open_external_url", RunsAs::Sync, a_open_external_url, &body_open_external_url, "workspace"},
    {"reveal_path_in_file_manager", RunsAs::Sync, a_reveal_path_in_file_manager,
     &body_reveal_path_in_file_manager, "workspace"},
    {"open_workspace_file", RunsAs::Sync, a_open_workspace_file, &body_open_workspace_file, "workspace"},
    {"pick_workspace_folder", RunsAs::Async, a_pick_workspace_folder, &body_pick_workspace_folder,
     "workspace"},
    {"pick_chat_attachments", RunsAs::Async, a_pick_chat_attachments, &body_pick_chat_attachments,
     "workspace"},
    {"get_cli_skills", RunsAs::Sync, a_get_cli_skills, &body_get_cli_skills, "catalog"},
    {"detect_engines", RunsAs::Sync, a_detect_engines, &body_detect_engines, "catalog"},
    {"get_claude_settings_path", RunsAs::Sync, none, &body_get_claude_settings_path, "catalog"},
    {"get_codex_config_path", RunsAs::Sync, none, &body_get_codex_config_path, "catalog"},
    {"get_gemini_settings_path", RunsAs::Sync, none, &body_get_gemini_settings_path, "catalog"},
    {"reload_codex_runtime_config", RunsAs::Sync, none, &body_reload_codex_runtime_config, "catalog"},
    {"list_global_mcp_servers", RunsAs::Sync, none, &body_list_global_mcp_servers, "catalog"},
    {"list_codex_mcp_runtime_servers", RunsAs::Sync, a_list_codex_mcp_runtime_servers,
     &body_list_codex_mcp_runtime_servers, "catalog"},
    {"test_ssh_connection", RunsAs::Sync, a_test_ssh_connection, &body_test_ssh_connection, "process"},
    {"search_workspace_files", RunsAs::Sync, a_search_workspace_files, &body_search_workspace_files,
     "workspace"},
    {"search_workspace_text", RunsAs::Sync, a_search_workspace_text, &body_search_workspace_text,
     "workspace"},
    {"code_intel_definition", RunsAs::Async, a_code_intel_definition, &body_code_intel_definition,
     "workspace"},
    {"code_intel_references", RunsAs::Async, a_code_intel_references, &body_code_intel_references,
     "workspace"},
    {"get_workspace_file_index", RunsAs::Sync, a_get_workspace_file_index, &body_get_workspace_file_index,
     "workspace"},
    {"list_workspace_entries", RunsAs::Sync, a_list_workspace_entries, &body_list_workspace_entries,
     "workspace"},
    {"create_workspace_file", RunsAs::Sync, a_create_workspace_file, &body_create_workspace_file,
     "workspace"},
    {"create_workspace_directory", RunsAs::Sync, a_create_workspace_directory,
     &body_create_workspace_directory, "workspace"},
    {"trash_workspace_item", RunsAs::Sync, a_trash_workspace_item, &body_trash_workspace_item, "workspace"},
    {"list_external_absolute_directory_children", RunsAs::Sync, a_list_external_absolute_directory_children,
     &body_list_external_absolute_directory_children, "workspace"},
    {"read_external_absolute_file", RunsAs::Sync, a_read_external_absolute_file,
     &body_read_external_absolute_file, "workspace"},
    {"read_workspace_preview_file", RunsAs::Sync, a_read_workspace_preview_file,
     &body_read_workspace_preview_file, "workspace"},
    {"write_workspace_preview_file", RunsAs::Sync, a_write_workspace_preview_file,
     &body_write_workspace_preview_file, "workspace"},
    {"write_external_absolute_file", RunsAs::Sync, a_write_external_absolute_file,
     &body_write_external_absolute_file, "workspace"},
    {"local_usage_statistics", RunsAs::Sync, a_local_usage_statistics, &body_local_usage_statistics,
     "history"},
    {"list_workspace_sessions", RunsAs::Async, a_list_workspace_sessions, &body_list_workspace_sessions,
     "history"},
    {"list_global_codex_sessions", RunsAs::Async, a_list_global_codex_sessions,
     &body_list_global_codex_sessions, "history"},
    {"list_project_related_codex_sessions", RunsAs::Async, a_list_project_related_codex_sessions,
     &body_list_project_related_codex_sessions, "history"},
    {"get_workspace_session_projection_summary", RunsAs::Async, a_get_workspace_session_projection_summary,
     &body_get_workspace_session_projection_summary, "history"},
    {"archive_workspace_sessions", RunsAs::Async, a_archive_workspace_sessions,
     &body_archive_workspace_sessions, "history"},
    {"unarchive_workspace_sessions", RunsAs::Async, a_unarchive_workspace_sessions,
     &body_unarchive_workspace_sessions, "history"},
    {"delete_workspace_sessions", RunsAs::Async, a_delete_workspace_sessions, &body_delete_workspace_sessions,
     "history"},
    {"ensure_pty_session", RunsAs::Sync, a_ensure_pty_session, &body_ensure_pty_session, "process"},
    {"write_pty_input", RunsAs::Sync, a_write_pty_input, &body_write_pty_input, "process"},
    {"resize_pty_session", RunsAs::Sync, a_resize_pty_session, &body_resize_pty_session, "process"},
    {"close_pty_session", RunsAs::Sync, a_close_pty_session, &body_close_pty_session, "process"},
    {"runtime_log_detect_profiles", RunsAs::Sync, a_runtime_log_detect_profiles,
     &body_runtime_log_detect_profiles, "process"},
    {"runtime_log_start", RunsAs::Sync, a_runtime_log_start, &body_runtime_log_start, "process"},
    {"runtime_log_stop", RunsAs::Sync, a_runtime_log_stop, &body_runtime_log_stop, "process"},
    {"runtime_log_get_session", RunsAs::Sync, a_runtime_log_get_session, &body_runtime_log_get_session,
     "process"},
    {"runtime_log_mark_exit", RunsAs::Sync, a_runtime_log_mark_exit, &body_runtime_log_mark_exit, "process"},
    {"get_settings", RunsAs::Sync, a_get_settings, &body_get_settings, "core"},
    {"get_storage_info", RunsAs::Sync, none, &body_get_storage_info, "core"},
    {"update_settings", RunsAs::Sync, a_update_settings, &body_update_settings, "core"},
    {"refresh_provider_models", RunsAs::Sync, a_refresh_provider_models, &body_refresh_provider_models,
     "providers"},
    {"send_api_chat_message", RunsAs::AsyncBlocking, a_send_api_chat_message, &body_send_api_chat_message,
     "providers"},
    {"send_test_email_notification", RunsAs::Sync, a_send_test_email_notification,
     &body_send_test_email_notification, "automation"},
    {"execute_acp_command", RunsAs::Sync, a_execute_acp_command, &body_execute_acp_command, "catalog"},
    {"get_acp_commands", RunsAs::Sync, a_get_acp_commands, &body_get_acp_commands, "catalog"},
    {"get_acp_session", RunsAs::Sync, a_get_acp_session, &body_get_acp_session, "catalog"},
    {"get_acp_capabilities", RunsAs::Sync, a_get_acp_capabilities, &body_get_acp_capabilities, "catalog"},
    {"semantic_recall", RunsAs::Sync, a_semantic_recall, &body_semantic_recall, "storage"},
}};

}  // namespace

std::span<const CommandSpec> command_table() { return kTable; }

const CommandSpec* find_command(std::string_view name) {
  auto it = std::find_if(kTable.begin(), kTable.end(), [&](const CommandSpec& c) { return c.name == name; });
  return it == kTable.end() ? nullptr : &*it;
}

}  // namespace quarrow::commands
