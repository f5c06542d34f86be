// The command table against the command reference: every name, how it runs,
// its arguments in parameter order, and the argument error texts of each.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "command_test_support.hpp"
#include "commands/command_table.hpp"

namespace quarrow::commands::testing {
namespace {

// name(args): "app", "store", key (string), key? (optional string), key:kind,
// key:kind? (optional); a record argument names its record.
const std::vector<std::string> kReference = {
    "load_app_state(app, store, projectRoot?, refreshRuntime:bool?)",
    "run_checks(app, store, projectRoot?, cliId?, terminalTabId?)",
    "submit_prompt(app, store, request:AgentPromptRequest)",
    "request_review(app, store, agentId)",
    "get_context_store(store)",
    "get_task_kernel(store, terminalTabId)",
    "mark_kernel_fact_status(store, factId, status)",
    "pin_kernel_memory(store, factId)",
    "create_manual_kernel_checkpoint(store, terminalTabId)",
    "get_conversation_history(store, agentId)",
    "load_terminal_state(store)",
    "load_terminal_session(store, terminalTabId)",
    "save_terminal_state(store, state:PersistedTerminalState)",
    "append_chat_messages(store, request:MessageEventsAppendRequest)",
    "update_chat_message_stream(store, request:MessageStreamUpdateRequest)",
    "finalize_chat_message(store, request:MessageFinalizeRequest)",
    "save_generated_image_artifact(request:SaveGeneratedImageArtifactRequest)",
    "delete_chat_message_record(store, request:MessageDeleteRequest)",
    "delete_chat_session_by_tab(store, terminalTabId)",
    "update_chat_message_blocks(store, request:MessageBlocksUpdateRequest)",
    "list_automation_jobs(store)",
    "get_automation_job(store, jobId)",
    "create_automation_job(store, job:AutomationJobDraft)",
    "update_automation_job(store, jobId, job:AutomationJobDraft)",
    "delete_automation_job(store, jobId)",
    "list_automation_workflows(store)",
    "get_automation_workflow(store, workflowId)",
    "create_automation_workflow(store, workflow:AutomationWorkflowDraft)",
    "update_automation_workflow(store, workflowId, workflow:AutomationWorkflowDraft)",
    "delete_automation_workflow(store, workflowId)",
    "list_automation_runs(store)",
    "list_automation_job_runs(store, jobId?)",
    "get_automation_run_detail(store, runId)",
    "list_automation_workflow_runs(store, workflowId?)",
    "get_automation_workflow_run_detail(store, workflowRunId)",
    "get_automation_rule_profile(store)",
    "update_automation_rule_profile(store, profile:AutomationRuleProfile)",
    "update_automation_goal_rule_config(store, goalId, ruleConfig:AutomationGoalRuleConfig)",
    "create_automation_run(app, store, request:CreateAutomationRunRequest)",
    "create_automation_run_from_job(app, store, request:CreateAutomationRunFromJobRequest)",
    "create_automation_workflow_run(app, store, request:CreateAutomationWorkflowRunRequest)",
    "start_automation_run(app, store, runId)",
    "pause_automation_run(store, runId)",
    "resume_automation_run(app, store, runId)",
    "resume_automation_workflow_run(app, store, workflowRunId)",
    "restart_automation_run(app, store, runId)",
    "pause_automation_goal(store, goalId)",
    "resume_automation_goal(app, store, goalId)",
    "cancel_automation_run(store, runId)",
    "delete_automation_run(store, runId)",
    "cancel_automation_workflow_run(store, workflowRunId)",
    "delete_automation_workflow_run(store, workflowRunId)",
    "save_text_to_downloads(fileName, content)",
    "blocking prepare_cli_handoff(store, request:CliHandoffRequest)",
    "transcribe_audio(store, request:TranscribeAudioRequest)",
    "send_chat_message(app, store, request:ChatPromptRequest)",
    "interrupt_chat_turn(store, terminalTabId, messageId)",
    "run_auto_orchestration(app, store, request:AutoOrchestrationRequest)",
    "respond_assistant_approval(store, request:ClaudeApprovalResponseRequest)",
    "set_tab_tool_approval_mode(store, request:TabToolApprovalModeRequest)",
    "get_git_panel(store, projectRoot, workspaceId?)",
    "get_git_overview(store, projectRoot, workspaceId?)",
    "get_git_file_diff(store, projectRoot, path, workspaceId?)",
    "get_git_log(store, projectRoot, workspaceId?)",
    "get_git_commit_history(store, projectRoot, branch?, query?, offset:u64?, limit:u64?, snapshotId?, "
    "workspaceId?)",
    "get_git_push_preview(store, projectRoot, remote, branch, limit:u64?, workspaceId?)",
    "get_git_commit_details(store, projectRoot, commitHash, maxDiffLines:u32?, workspaceId?)",
    "list_git_branches(store, projectRoot, workspaceId?)",
    "checkout_git_branch(store, projectRoot, name, workspaceId?)",
    "create_git_branch(store, projectRoot, name, sourceRef?, checkoutAfterCreate:bool?, workspaceId?)",
    "rename_git_branch(store, projectRoot, oldName, newName, workspaceId?)",
    "delete_git_branch(store, projectRoot, name, force:bool?, workspaceId?)",
    "merge_git_branch(store, projectRoot, sourceBranch, workspaceId?)",
    "fetch_git(store, projectRoot, remote?, workspaceId?)",
    "pull_git(store, projectRoot, remote?, targetBranch?, pullOption?, workspaceId?)",
    "sync_git(store, projectRoot, remote?, targetBranch?, workspaceId?)",
    "push_git(store, projectRoot, remote?, targetBranch?, pushTags:bool?, noVerify:bool?, "
    "forceWithLease:bool?, pushToGerrit:bool?, topic?, reviewers?, cc?, workspaceId?)",
    "get_github_issues(store, projectRoot, workspaceId?)",
    "get_github_pull_requests(store, projectRoot, workspaceId?)",
    "stage_git_file(store, projectRoot, path, workspaceId?)",
    "unstage_git_file(store, projectRoot, path, workspaceId?)",
    "discard_git_file(store, projectRoot, path, workspaceId?)",
    "commit_git_changes(store, projectRoot, message, stageAll:bool?, workspaceId?)",
    "open_workspace_in(path, app?, args:[string], command?)",
    "open_external_url(store, url)",
    "reveal_path_in_file_manager(path)",
    "open_workspace_file(store, projectRoot, path, workspaceId?)",
    "async pick_workspace_folder(app)",
    "async pick_chat_attachments(app)",
    "get_cli_skills(app, store, cliId, projectRoot, workspaceId?)",
    "detect_engines(store)",
    "get_claude_settings_path()",
    "get_codex_config_path()",
    "get_gemini_settings_path()",
    "reload_codex_runtime_config()",
    "list_global_mcp_servers()",
    "list_codex_mcp_runtime_servers(store, workspaceId?)",
    "test_ssh_connection(connection:SshConnectionConfig)",
    "search_workspace_files(store, projectRoot, query, workspaceId?)",
    "search_workspace_text(store, projectRoot, query, caseSensitive:bool, wholeWord:bool, isRegex:bool, "
    "includePattern?, excludePattern?, workspaceId?)",
    "async code_intel_definition(workspaceId, filePath, line:u32, character:u32, store)",
    "async code_intel_references(workspaceId, filePath, line:u32, character:u32, includeDeclaration:bool?, "
    "store)",
    "get_workspace_file_index(store, projectRoot, workspaceId?)",
    "list_workspace_entries(store, projectRoot, relativePath?, workspaceId?)",
    "create_workspace_file(store, projectRoot, relativePath, workspaceId?)",
    "create_workspace_directory(store, projectRoot, relativePath, workspaceId?)",
    "trash_workspace_item(store, projectRoot, relativePath, workspaceId?)",
    "list_external_absolute_directory_children(directoryPath)",
    "read_external_absolute_file(path)",
    "read_workspace_preview_file(store, projectRoot, relativePath, workspaceId?)",
    "write_workspace_preview_file(store, projectRoot, relativePath, content, workspaceId?)",
    "write_external_absolute_file(path, content)",
    "local_usage_statistics(scope?, provider?, dateRange?, workspacePath?)",
    "async list_workspace_sessions(workspaceId, query:WorkspaceSessionCatalogQuery?, cursor?, limit:u32?, "
    "store)",
    "async list_global_codex_sessions(query:WorkspaceSessionCatalogQuery?, cursor?, limit:u32?, store)",
    "async list_project_related_codex_sessions(workspaceId, query:WorkspaceSessionCatalogQuery?, cursor?, "
    "limit:u32?, store)",
    "async get_workspace_session_projection_summary(workspaceId, query:WorkspaceSessionCatalogQuery?, store)",
    "async archive_workspace_sessions(workspaceId, sessionIds:[string], store)",
    "async unarchive_workspace_sessions(workspaceId, sessionIds:[string], store)",
    "async delete_workspace_sessions(workspaceId, sessionIds:[string], store)",
    "ensure_pty_session(app, store, request:PtyEnsureRequest)",
    "write_pty_input(store, request:PtyInputRequest)",
    "resize_pty_session(store, request:PtyResizeRequest)",
    "close_pty_session(store, terminalTabId)",
    "runtime_log_detect_profiles(store, workspaceId)",
    "runtime_log_start(app, store, workspaceId, profileId?, commandOverride?)",
    "runtime_log_stop(app, store, workspaceId)",
    "runtime_log_get_session(store, workspaceId)",
    "runtime_log_mark_exit(store, workspaceId, exitCode:i32)",
    "get_settings(store)",
    "get_storage_info()",
    "update_settings(store, settings:AppSettings)",
    "refresh_provider_models(store, serviceType, providerId)",
    "blocking send_api_chat_message(app, store, request:ApiChatRequest)",
    "send_test_email_notification(config:NotificationConfig)",
    "execute_acp_command(store, command:AcpCommand, cliId)",
    "get_acp_commands(cliId)",
    "get_acp_session(store)",
    "get_acp_capabilities(cliId)",
    "semantic_recall(store, request:SemanticRecallRequest)",
};

std::string describe(const CommandSpec& spec) {
  std::string out = spec.runs == RunsAs::Async           ? "async "
                    : spec.runs == RunsAs::AsyncBlocking ? "blocking "
                                                         : "";
  out.append(spec.name).append("(");
  bool first = true;
  for (const auto& a : spec.args) {
    if (!first) out += ", ";
    first = false;
    std::string key(a.key);
    switch (a.kind) {
      case ArgKind::App:
        out += "app";
        break;
      case ArgKind::Store:
        out += "store";
        break;
      case ArgKind::String:
        out += key;
        break;
      case ArgKind::OptString:
        out += key + "?";
        break;
      case ArgKind::Bool:
        out += key + ":bool";
        break;
      case ArgKind::OptBool:
        out += key + ":bool?";
        break;
      case ArgKind::I32:
        out += key + ":i32";
        break;
      case ArgKind::U32:
        out += key + ":u32";
        break;
      case ArgKind::OptU32:
        out += key + ":u32?";
        break;
      case ArgKind::OptU64:
        out += key + ":u64?";
        break;
      case ArgKind::StringList:
        out += key + ":[string]";
        break;
      case ArgKind::Record:
        out += key + ":" + std::string(a.record);
        break;
      case ArgKind::OptRecord:
        out += key + ":" + std::string(a.record) + "?";
        break;
    }
  }
  return out + ")";
}

TEST(CommandTable, ListsEveryCommandInOrderWithItsArguments) {
  auto table = command_table();
  ASSERT_EQ(table.size(), kReference.size());
  std::map<RunsAs, int> by_kind;
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(describe(table[i]), kReference[i]);
    ++by_kind[table[i].runs];
  }
  EXPECT_EQ(by_kind[RunsAs::Sync], 127);
  EXPECT_EQ(by_kind[RunsAs::Async], 11);
  EXPECT_EQ(by_kind[RunsAs::AsyncBlocking], 2);
}

// A record read by the body alone would be read after the arguments that
// follow it; those records must have their reader registered. Every
// registration must name a record of the table, or it is never used.
TEST(CommandTable, RecordsBeforeOtherArgumentsAreReadByTheDispatcher) {
  std::set<std::string> table_records;
  for (const auto& spec : command_table()) {
    bool record_pending = false;
    std::string_view pending;
    for (const auto& a : spec.args) {
      if (a.kind == ArgKind::Record || a.kind == ArgKind::OptRecord) {
        table_records.insert(std::string(a.record));
        if (!find_record_argument(a.record)) {
          record_pending = true;
          pending = a.record;
        }
      } else if (record_pending && a.kind != ArgKind::App && a.kind != ArgKind::Store) {
        ADD_FAILURE() << spec.name << ": " << pending << " is read by the body after `" << a.key << "`";
      }
    }
  }
  for (const auto& name : registered_record_arguments()) EXPECT_TRUE(table_records.count(name)) << name;
}

class CommandNames : public DispatcherTest {};

TEST_F(CommandNames, MatchOnlyTheWholeExactName) {
  std::set<std::string_view> seen;
  for (const auto& spec : command_table()) {
    EXPECT_TRUE(seen.insert(spec.name).second) << spec.name;
    EXPECT_EQ(find_command(spec.name), &spec);
    std::string name(spec.name);
    std::string upper = name;
    upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
    for (const std::string& near :
         {upper, " " + name, name + " ", name.substr(0, name.size() - 1), name + "s"}) {
      EXPECT_EQ(find_command(near), nullptr) << "'" << near << "'";
    }
  }
  // A name outside the table is dropped unanswered.
  bool answered = false;
  PageCall call{"Get_settings", Json::object(), AnswerOnce([&](CallAnswer) { answered = true; })};
  EXPECT_FALSE(dispatcher().dispatch_command(std::move(call)));
  EXPECT_FALSE(answered);
  EXPECT_EQ(command_not_found_text("Get_settings"), "Command Get_settings not found");
}

// A value every reader of the kind accepts, and one it refuses with its reason.
struct KindCase {
  Json good;
  Json bad;
  std::string reason;  // "{record}" stands for the record's name
};

const std::map<ArgKind, KindCase>& kind_cases() {
  static const std::map<ArgKind, KindCase> cases = {
      {ArgKind::String, {"", 5, "invalid type: integer `5`, expected a string"}},
      {ArgKind::OptString, {nullptr, false, "invalid type: boolean `false`, expected a string"}},
      {ArgKind::Bool, {false, "true", "invalid type: string \"true\", expected a boolean"}},
      {ArgKind::OptBool, {nullptr, 1, "invalid type: integer `1`, expected a boolean"}},
      {ArgKind::I32, {-1, 2147483648LL, "invalid value: integer `2147483648`, expected i32"}},
      {ArgKind::U32, {0, -1, "invalid value: integer `-1`, expected u32"}},
      {ArgKind::OptU32, {nullptr, 4294967296LL, "invalid value: integer `4294967296`, expected u32"}},
      {ArgKind::OptU64, {nullptr, 2.5, "invalid type: floating point `2.5`, expected u64"}},
      {ArgKind::StringList, {Json::array(), "a", "invalid type: string \"a\", expected a sequence"}},
      {ArgKind::Record, {nullptr, "x", "invalid type: string \"x\", expected struct {record}"}},
      {ArgKind::OptRecord, {nullptr, 7, "invalid type: integer `7`, expected struct {record}"}},
  };
  return cases;
}

// Records that stand before another argument need a value that reads.
Json good_value(const ArgSpec& a) {
  if (a.kind == ArgKind::Record) {
    if (a.record == "AcpCommand") return Json::array({"help", Json::array(), "/help"});
    ADD_FAILURE() << "no readable value for record " << a.record;
  }
  return kind_cases().at(a.kind).good;
}

std::string reason_for(const ArgSpec& a) {
  std::string reason = kind_cases().at(a.kind).reason;
  if (auto at = reason.find("{record}"); at != std::string::npos) reason.replace(at, 8, a.record);
  return reason;
}

class CommandArguments : public DispatcherTest {};

// For every argument of every command: all arguments before it well formed and
// all after it bad, the call names this argument alone, with the exact text.
TEST_F(CommandArguments, EachCommandReportsTheFirstBadArgumentWithItsText) {
  for (const auto& spec : command_table()) {
    std::string name(spec.name);
    for (std::size_t i = 0; i < spec.args.size(); ++i) {
      const ArgSpec& arg = spec.args[i];
      if (arg.kind == ArgKind::App || arg.kind == ArgKind::Store) continue;
      Json payload = Json::object();
      for (std::size_t j = 0; j < i; ++j) {
        const ArgSpec& before = spec.args[j];
        if (before.kind != ArgKind::App && before.kind != ArgKind::Store)
          payload[std::string(before.key)] = good_value(before);
      }
      for (std::size_t j = i + 1; j < spec.args.size(); ++j) {
        const ArgSpec& after = spec.args[j];
        if (after.kind != ArgKind::App && after.kind != ArgKind::Store)
          payload[std::string(after.key)] = kind_cases().at(after.kind).bad;
      }
      std::string key(arg.key);
      std::string prefix = "invalid args `" + key + "` for command `" + name + "`: ";
      const bool optional = arg.kind == ArgKind::OptString || arg.kind == ArgKind::OptBool ||
                            arg.kind == ArgKind::OptU32 || arg.kind == ArgKind::OptU64 ||
                            arg.kind == ArgKind::OptRecord;
      if (!optional) {
        CallAnswer missing = call(name, payload);
        EXPECT_FALSE(missing.resolved) << name << " " << key;
        EXPECT_EQ(missing.text, prefix + "command " + name + " missing required key " + key);
      }
      payload[key] = kind_cases().at(arg.kind).bad;
      CallAnswer wrong = call(name, payload);
      EXPECT_FALSE(wrong.resolved) << name << " " << key;
      EXPECT_EQ(wrong.text, prefix + reason_for(arg));
    }
  }
}

}  // namespace
}  // namespace quarrow::commands::testing
