/*
 * Declares the functions that turn a command call into a call on the program's areas and turn the
 * result into an answer. A body that takes arguments typically reads them by key with read_arg,
 * returns the first failure as its error, calls the area's function and passes the result through
 * reply_from or a serializer. Shared state is reached through ctx.store, which holds the storage,
 * the settings, the PTY sessions and the run consoles, so calls affect one another there and not
 * through the bodies. Commands that are not open yet get their definition from
 * QUARROW_NOT_AVAILABLE_YET. Record types are registered in the source file of the body that reads
 * them.
 */
#pragma once
// Every command body, one per command of the table, all of one shape: the
// context and the call's arguments in, the compact JSON answer or an error text
// out. Each area defines its bodies in commands/bodies_<area>.cpp.

#include "commands/command_context.hpp"

namespace quarrow::commands {

// Application core (bodies_core.cpp)
Reply body_load_app_state(CommandContext& ctx, CommandArgs& args);
// This command and the next two answer that they are not available yet, while the rest of the core
// group has working bodies.
Reply body_run_checks(CommandContext& ctx, CommandArgs& args);
Reply body_submit_prompt(CommandContext& ctx, CommandArgs& args);
Reply body_request_review(CommandContext& ctx, CommandArgs& args);
// The answer comes from the store alone; the arguments are not looked at, so extra keys in the
// call change nothing.
Reply body_get_context_store(CommandContext& ctx, CommandArgs& args);
// Needs `agentId` as text. If it cannot be read, the call ends before the store is asked.
Reply body_get_conversation_history(CommandContext& ctx, CommandArgs& args);
Reply body_get_settings(CommandContext& ctx, CommandArgs& args);
// Uses neither the context nor the arguments, unlike the other working bodies of this group.
Reply body_get_storage_info(CommandContext& ctx, CommandArgs& args);
// Expects a settings record under `settings`, as an object or an array. The answer is what
// core::update_settings returns and not an echo of the argument, so the caller should go on with
// the answer.
Reply body_update_settings(CommandContext& ctx, CommandArgs& args);

// Terminal state store and task kernel (bodies_storage.cpp)
Reply body_get_task_kernel(CommandContext& ctx, CommandArgs& args);
// Reads `factId` before `status`, so a call that lacks both gets an error about `factId` alone.
Reply body_mark_kernel_fact_status(CommandContext& ctx, CommandArgs& args);
// Takes `factId`; the other bodies here that need a single text take `terminalTabId`.
Reply body_pin_kernel_memory(CommandContext& ctx, CommandArgs& args);
Reply body_create_manual_kernel_checkpoint(CommandContext& ctx, CommandArgs& args);
// Loads without any argument, while load_terminal_session below picks one session by its tab id.
Reply body_load_terminal_state(CommandContext& ctx, CommandArgs& args);
Reply body_load_terminal_session(CommandContext& ctx, CommandArgs& args);
// The record is expected under `state`. Sending it under `request`, the key of the message
// commands, leaves `state` missing and fails the read.
Reply body_save_terminal_state(CommandContext& ctx, CommandArgs& args);
// The message commands that take a record all use the key `request`, but each with a record type
// of its own, so a request made for one does not serve for another.
Reply body_append_chat_messages(CommandContext& ctx, CommandArgs& args);
Reply body_update_chat_message_stream(CommandContext& ctx, CommandArgs& args);
Reply body_finalize_chat_message(CommandContext& ctx, CommandArgs& args);
Reply body_delete_chat_message_record(CommandContext& ctx, CommandArgs& args);
// Works on a whole tab: it takes `terminalTabId` as plain text and no request record.
Reply body_delete_chat_session_by_tab(CommandContext& ctx, CommandArgs& args);
Reply body_update_chat_message_blocks(CommandContext& ctx, CommandArgs& args);
// Its request is read in the same way as those of the message commands, and a failure to read it
// ends the call before any search.
Reply body_semantic_recall(CommandContext& ctx, CommandArgs& args);

// Chat message model (bodies_chat.cpp)
Reply body_save_generated_image_artifact(CommandContext& ctx, CommandArgs& args);

// Automation commands (bodies_automation.cpp)
Reply body_list_automation_jobs(CommandContext& ctx, CommandArgs& args);
// Opening a command of this group means defining this exact name and signature in
// bodies_automation.cpp; the declaration here can stay as it is.
Reply body_get_automation_job(CommandContext& ctx, CommandArgs& args);
Reply body_create_automation_job(CommandContext& ctx, CommandArgs& args);
Reply body_update_automation_job(CommandContext& ctx, CommandArgs& args);
Reply body_delete_automation_job(CommandContext& ctx, CommandArgs& args);
Reply body_list_automation_workflows(CommandContext& ctx, CommandArgs& args);
Reply body_get_automation_workflow(CommandContext& ctx, CommandArgs& args);
Reply body_create_automation_workflow(CommandContext& ctx, CommandArgs& args);
Reply body_update_automation_workflow(CommandContext& ctx, CommandArgs& args);
Reply body_delete_automation_workflow(CommandContext& ctx, CommandArgs& args);
Reply body_list_automation_runs(CommandContext& ctx, CommandArgs& args);
Reply body_list_automation_job_runs(CommandContext& ctx, CommandArgs& args);
Reply body_get_automation_run_detail(CommandContext& ctx, CommandArgs& args);
Reply body_list_automation_workflow_runs(CommandContext& ctx, CommandArgs& args);
Reply body_get_automation_workflow_run_detail(CommandContext& ctx, CommandArgs& args);
Reply body_get_automation_rule_profile(CommandContext& ctx, CommandArgs& args);
Reply body_update_automation_rule_profile(CommandContext& ctx, CommandArgs& args);
Reply body_update_automation_goal_rule_config(CommandContext& ctx, CommandArgs& args);
Reply body_create_automation_run(CommandContext& ctx, CommandArgs& args);
Reply body_create_automation_run_from_job(CommandContext& ctx, CommandArgs& args);
Reply body_create_automation_workflow_run(CommandContext& ctx, CommandArgs& args);
Reply body_start_automation_run(CommandContext& ctx, CommandArgs& args);
Reply body_pause_automation_run(CommandContext& ctx, CommandArgs& args);
Reply body_resume_automation_run(CommandContext& ctx, CommandArgs& args);
Reply body_resume_automation_workflow_run(CommandContext& ctx, CommandArgs& args);
Reply body_restart_automation_run(CommandContext& ctx, CommandArgs& args);
Reply body_pause_automation_goal(CommandContext& ctx, CommandArgs& args);
Reply body_resume_automation_goal(CommandContext& ctx, CommandArgs& args);
Reply body_cancel_automation_run(CommandContext& ctx, CommandArgs& args);
Reply body_delete_automation_run(CommandContext& ctx, CommandArgs& args);
Reply body_cancel_automation_workflow_run(CommandContext& ctx, CommandArgs& args);
Reply body_delete_automation_workflow_run(CommandContext& ctx, CommandArgs& args);
Reply body_send_test_email_notification(CommandContext& ctx, CommandArgs& args);

// Chat sessions and turns (bodies_chat_turns.cpp)
Reply body_save_text_to_downloads(CommandContext& ctx, CommandArgs& args);
Reply body_prepare_cli_handoff(CommandContext& ctx, CommandArgs& args);
// The request records for prompts, approval modes, approval answers and handoffs are already
// registered in bodies_chat_turns.cpp, so a body for this group can read them without a further
// registration.
Reply body_send_chat_message(CommandContext& ctx, CommandArgs& args);
Reply body_interrupt_chat_turn(CommandContext& ctx, CommandArgs& args);
Reply body_respond_assistant_approval(CommandContext& ctx, CommandArgs& args);
Reply body_set_tab_tool_approval_mode(CommandContext& ctx, CommandArgs& args);

// Provider API chat and transcription (bodies_providers.cpp)
Reply body_transcribe_audio(CommandContext& ctx, CommandArgs& args);
// TranscribeAudioRequest and ApiChatRequest are the records registered for this group. A body here
// that wants another record type has to register it in bodies_providers.cpp.
Reply body_refresh_provider_models(CommandContext& ctx, CommandArgs& args);
Reply body_send_api_chat_message(CommandContext& ctx, CommandArgs& args);

// Auto orchestration (bodies_orchestration.cpp)
Reply body_run_auto_orchestration(CommandContext& ctx, CommandArgs& args);

// Git and GitHub (bodies_git.cpp)
Reply body_get_git_panel(CommandContext& ctx, CommandArgs& args);
// No record type is registered for the git group. Plain text arguments need none, as
// body_get_conversation_history shows, but a record argument needs its registration in
// bodies_git.cpp first.
Reply body_get_git_overview(CommandContext& ctx, CommandArgs& args);
Reply body_get_git_file_diff(CommandContext& ctx, CommandArgs& args);
Reply body_get_git_log(CommandContext& ctx, CommandArgs& args);
Reply body_get_git_commit_history(CommandContext& ctx, CommandArgs& args);
Reply body_get_git_push_preview(CommandContext& ctx, CommandArgs& args);
Reply body_get_git_commit_details(CommandContext& ctx, CommandArgs& args);
Reply body_list_git_branches(CommandContext& ctx, CommandArgs& args);
Reply body_checkout_git_branch(CommandContext& ctx, CommandArgs& args);
Reply body_create_git_branch(CommandContext& ctx, CommandArgs& args);
Reply body_rename_git_branch(CommandContext& ctx, CommandArgs& args);
Reply body_delete_git_branch(CommandContext& ctx, CommandArgs& args);
Reply body_merge_git_branch(CommandContext& ctx, CommandArgs& args);
Reply body_fetch_git(CommandContext& ctx, CommandArgs& args);
Reply body_pull_git(CommandContext& ctx, CommandArgs& args);
Reply body_sync_git(CommandContext& ctx, CommandArgs& args);
Reply body_push_git(CommandContext& ctx, CommandArgs& args);
Reply body_get_github_issues(CommandContext& ctx, CommandArgs& args);
Reply body_get_github_pull_requests(CommandContext& ctx, CommandArgs& args);
Reply body_stage_git_file(CommandContext& ctx, CommandArgs& args);
Reply body_unstage_git_file(CommandContext& ctx, CommandArgs& args);
Reply body_discard_git_file(CommandContext& ctx, CommandArgs& args);
Reply body_commit_git_changes(CommandContext& ctx, CommandArgs& args);

// Workspace files and code intelligence (bodies_workspace.cpp)
Reply body_open_workspace_in(CommandContext& ctx, CommandArgs& args);
Reply body_open_external_url(CommandContext& ctx, CommandArgs& args);
Reply body_reveal_path_in_file_manager(CommandContext& ctx, CommandArgs& args);
Reply body_open_workspace_file(CommandContext& ctx, CommandArgs& args);
Reply body_pick_workspace_folder(CommandContext& ctx, CommandArgs& args);
Reply body_pick_chat_attachments(CommandContext& ctx, CommandArgs& args);
Reply body_search_workspace_files(CommandContext& ctx, CommandArgs& args);
Reply body_search_workspace_text(CommandContext& ctx, CommandArgs& args);
Reply body_code_intel_definition(CommandContext& ctx, CommandArgs& args);
Reply body_code_intel_references(CommandContext& ctx, CommandArgs& args);
Reply body_get_workspace_file_index(CommandContext& ctx, CommandArgs& args);
Reply body_list_workspace_entries(CommandContext& ctx, CommandArgs& args);
Reply body_create_workspace_file(CommandContext& ctx, CommandArgs& args);
Reply body_create_workspace_directory(CommandContext& ctx, CommandArgs& args);
Reply body_trash_workspace_item(CommandContext& ctx, CommandArgs& args);
Reply body_list_external_absolute_directory_children(CommandContext& ctx, CommandArgs& args);
Reply body_read_external_absolute_file(CommandContext& ctx, CommandArgs& args);
Reply body_read_workspace_preview_file(CommandContext& ctx, CommandArgs& args);
Reply body_write_workspace_preview_file(CommandContext& ctx, CommandArgs& args);
Reply body_write_external_absolute_file(CommandContext& ctx, CommandArgs& args);

// CLI catalog and in-app commands (bodies_catalog.cpp)
Reply body_get_cli_skills(CommandContext& ctx, CommandArgs& args);
// chat::AcpCommand is the one record registered for this group; it is the type to ask read_arg for
// when a command of that kind arrives.
Reply body_detect_engines(CommandContext& ctx, CommandArgs& args);
Reply body_get_claude_settings_path(CommandContext& ctx, CommandArgs& args);
Reply body_get_codex_config_path(CommandContext& ctx, CommandArgs& args);
Reply body_get_gemini_settings_path(CommandContext& ctx, CommandArgs& args);
Reply body_reload_codex_runtime_config(CommandContext& ctx, CommandArgs& args);
Reply body_list_global_mcp_servers(CommandContext& ctx, CommandArgs& args);
Reply body_list_codex_mcp_runtime_servers(CommandContext& ctx, CommandArgs& args);
Reply body_execute_acp_command(CommandContext& ctx, CommandArgs& args);
Reply body_get_acp_commands(CommandContext& ctx, CommandArgs& args);
Reply body_get_acp_session(CommandContext& ctx, CommandArgs& args);
Reply body_get_acp_capabilities(CommandContext& ctx, CommandArgs& args);

// Processes, terminals and the run console (bodies_process.cpp)
Reply body_test_ssh_connection(CommandContext& ctx, CommandArgs& args);
// Takes its record under `request` and works on ctx.store->pty_sessions, the collection that the
// write, resize and close bodies use as well. A change to how sessions are keyed there affects all
// four.
Reply body_ensure_pty_session(CommandContext& ctx, CommandArgs& args);
Reply body_write_pty_input(CommandContext& ctx, CommandArgs& args);
Reply body_resize_pty_session(CommandContext& ctx, CommandArgs& args);
// Names its session by `terminalTabId` as plain text, where the three PTY bodies above take a
// record.
Reply body_close_pty_session(CommandContext& ctx, CommandArgs& args);
// Needs `workspaceId`, as do all the run console bodies below. It looks up profiles and is not
// given the run consoles.
Reply body_runtime_log_detect_profiles(CommandContext& ctx, CommandArgs& args);
// `profileId` and `commandOverride` are optional and are both handed on, so the choice between
// them is made in process::runtime_log_start and not in the body.
Reply body_runtime_log_start(CommandContext& ctx, CommandArgs& args);
// Answers with the session after the stop, so a caller can show its final state without a second
// call.
Reply body_runtime_log_stop(CommandContext& ctx, CommandArgs& args);
// The answer can be JSON null when the workspace has no session; the start, stop and mark_exit
// commands answer with a session or an error.
Reply body_runtime_log_get_session(CommandContext& ctx, CommandArgs& args);
// Needs `exitCode` as a number besides the workspace id. It is given no events, unlike start and
// stop.
Reply body_runtime_log_mark_exit(CommandContext& ctx, CommandArgs& args);

// CLI history (bodies_history.cpp)
Reply body_local_usage_statistics(CommandContext& ctx, CommandArgs& args);
// WorkspaceSessionCatalogQuery is registered in bodies_history.cpp for the session commands of
// this group.
Reply body_list_workspace_sessions(CommandContext& ctx, CommandArgs& args);
Reply body_list_global_codex_sessions(CommandContext& ctx, CommandArgs& args);
Reply body_list_project_related_codex_sessions(CommandContext& ctx, CommandArgs& args);
Reply body_get_workspace_session_projection_summary(CommandContext& ctx, CommandArgs& args);
Reply body_archive_workspace_sessions(CommandContext& ctx, CommandArgs& args);
Reply body_unarchive_workspace_sessions(CommandContext& ctx, CommandArgs& args);
Reply body_delete_workspace_sessions(CommandContext& ctx, CommandArgs& args);

}  // namespace quarrow::commands
