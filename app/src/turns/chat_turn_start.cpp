#include "turns/chat_turn_start.hpp"

#include <system_error>

#include "catalog/skill_mentions.hpp"
#include "catalog/skills_catalog.hpp"
#include "core/app_state_ops.hpp"
#include "core/workspace_sources.hpp"
#include "runtimes/codex_skills_listing.hpp"
#include "runtimes/transport_session.hpp"
#include "runtimes/workspace_context_prompt.hpp"
#include "turns/chat_turn_runtime.hpp"
#include "turns/chat_turn_worker.hpp"
#include "turns/codex_goal_command.hpp"

namespace quarrow::turns {

namespace {

constexpr const char* kSpawnFailed = "failed to spawn thread";

bool is_known_cli(const std::string& cli_id) {
  return cli_id == "codex" || cli_id == "claude" || cli_id == "gemini";
}

core::AcpSession turn_session_options(const chat::ChatPromptRequest& request) {
  core::AcpSession options;
  options.effort_level = request.effort_level;
  if (request.model_override) options.model[request.cli_id] = *request.model_override;
  if (request.permission_override) options.permission_mode[request.cli_id] = *request.permission_override;
  options.plan_mode = request.plan_mode;
  options.fast_mode = request.fast_mode;
  return options;
}

std::string target_root(const process::WorkspaceTarget& target) {
  if (const auto* local = std::get_if<process::LocalTarget>(&target)) return local->root;
  return std::get<process::RemoteTarget>(target).remote_path;
}

struct ProgramChoice {
  std::string program;
  std::uint64_t process_timeout_ms = 0;
};

// The CLI's command path from its agent lane (a local target) or its bare name
// (an SSH host finds it itself), and the process limit of the settings.
Expected<ProgramChoice> choose_program(core::AppStore& store, const std::string& cli_id,
                                       const process::WorkspaceTarget& target) {
  auto state = store.state->lock();
  if (!state) return Error{state.error()};
  auto settings = store.settings->lock();
  if (!settings) return Error{settings.error()};
  ProgramChoice choice;
  if (std::holds_alternative<process::LocalTarget>(target)) {
    const records::AgentCard* lane = nullptr;
    for (const auto& card : (*state)->agents)
      if (card.id == cli_id) {
        lane = &card;
        break;
      }
    if (!lane || !lane->runtime.command_path) return Error{cli_id + " CLI not found"};
    choice.program = *lane->runtime.command_path;
  } else {
    choice.program = process::normalize_cli_id(cli_id);
  }
  choice.process_timeout_ms = (*settings)->process_timeout_ms;
  return choice;
}

// The workspace as the frame shows it: the request's project at the resolved
// root, with its branch and dirty count as git sees them now.
Expected<records::WorkspaceState> workspace_snapshot(core::AppStore& store,
                                                     const chat::ChatPromptRequest& request,
                                                     const process::WorkspaceTarget& target) {
  records::WorkspaceState workspace;
  {
    auto state = store.state->lock();
    if (!state) return Error{state.error()};
    workspace = (*state)->workspace;
  }
  workspace.project_root = target_root(target);
  workspace.project_name = request.project_name;
  workspace.branch = "workspace";
  if (std::holds_alternative<process::LocalTarget>(target)) {
    auto branch = core::git_output_trimmed(workspace.project_root, {"branch", "--show-current"});
    if (branch && !branch->empty()) workspace.branch = *branch;
  }
  core::refresh_workspace_git_state(workspace);
  return workspace;
}

struct SkillChoice {
  std::string prompt;
  std::vector<catalog::CliSkillItem> codex_skills;
  std::optional<catalog::CliSkillItem> claude_skill;
};

SkillChoice resolve_skill_mention(const EventSinkPtr& app, const chat::ChatPromptRequest& request,
                                  const std::string& program, const process::WorkspaceTarget& target) {
  SkillChoice choice{request.prompt, {}, std::nullopt};
  if (request.cli_id == "claude") {
    auto resolved = catalog::resolve_claude_skill_mention(target, request.prompt);
    choice.prompt = std::move(resolved.prompt);
    choice.claude_skill = std::move(resolved.skill);
  } else if (request.cli_id == "codex") {
    const auto mention = catalog::parse_skill_mention(request.prompt);
    if (!mention) return choice;
    auto listed = runtimes::list_codex_skills_on_target(app.get(), program, target);
    const std::vector<catalog::CliSkillItem> skills = listed ? *listed : catalog::list_codex_skills(target);
    if (const auto* skill = catalog::find_mentioned_skill(skills, mention->name)) {
      choice.codex_skills.push_back(*skill);
      choice.prompt = mention->rest;
    }
  }
  return choice;
}

}  // namespace

Expected<std::string> send_chat_message(EventSinkPtr app, core::AppStore& store,
                                        const chat::ChatPromptRequest& request) {
  const std::string& message_id = request.assistant_message_id;
  const std::string& cli_id = request.cli_id;

  std::optional<CodexGoalCommand> goal;
  if (cli_id == "codex") {
    auto parsed = parse_codex_goal_command(request.prompt);
    if (!parsed) return std::move(parsed).take_error();
    goal = std::move(*parsed);
  }
  std::vector<std::string> images = request.image_attachments.value_or(std::vector<std::string>{});

  auto target = process::resolve_workspace_target(core::workspace_target_sources(store), request.workspace_id,
                                                  request.project_root);
  if (!target) return std::move(target).take_error();
  if (auto folder = process::require_workspace_folder(*target); !folder) return Error{folder.error()};
  const bool write_mode = chat::turn_may_write(request);
  const std::string transport_kind = runtimes::transport_kind_for_cli(cli_id);
  const core::AcpSession session_options = turn_session_options(request);

  if (!is_known_cli(cli_id) && !images.empty())
    return Error{"Only Codex, Claude Code, and Gemini currently support image attachments."};

  auto program = choose_program(store, cli_id, *target);
  if (!program) return std::move(program).take_error();

  if (goal) {
    CodexGoalJob job;
    job.app = app;
    job.transport_session = request.transport_session;
    job.goal_command = std::move(*goal);
    job.program = program->program;
    job.terminal_tab_id = request.terminal_tab_id;
    job.message_id = message_id;
    job.transport_kind = transport_kind;
    job.target = *target;
    job.session_options = session_options;
    job.write_mode = write_mode;
    job.codex_auto_approval_tabs = store.part<runtimes::CodexAutoApprovalTabs>();
    job.codex_pending_approvals = store.part<runtimes::CodexPendingApprovals>();
    try {
      store.job_workers.start(
          [](std::stop_token, CodexGoalJob goal_job) { run_codex_goal_command(goal_job); }, std::move(job));
    } catch (const std::system_error&) {
      return Error{kSpawnFailed};
    }
    return message_id;
  }

  SkillChoice skill = resolve_skill_mention(app, request, program->program, *target);
  auto workspace = workspace_snapshot(store, request, *target);
  if (!workspace) return std::move(workspace).take_error();
  std::string composed =
      runtimes::build_workspace_context_prompt(*workspace, cli_id, skill.prompt, write_mode);
  if (skill.claude_skill) composed = "/" + skill.claude_skill->name + " " + composed;

  auto turn = process::register_active_turn(*store.active_turns, request.terminal_tab_id, message_id);
  if (!turn) return std::move(turn).take_error();
  if (!is_known_cli(cli_id)) {
    process::unregister_active_turn(*store.active_turns, request.terminal_tab_id, message_id, *turn);
    return Error{"Unknown agent"};
  }

  ChatTurnJob job;
  job.app = app;
  job.transport_session = request.transport_session;
  job.program = program->program;
  job.prompt = composed;
  job.image_attachments = std::move(images);
  job.skills = std::move(skill.codex_skills);
  job.terminal_tab_id = request.terminal_tab_id;
  job.message_id = message_id;
  job.cli_id = cli_id;
  job.user_prompt = request.prompt;
  job.composed_prompt = std::move(composed);
  job.storage = store.storage;
  job.event_tab_id = request.terminal_tab_id;
  job.workspace_id = request.workspace_id;
  job.project_root = target_root(*target);
  job.project_name = request.project_name;
  job.recent_turns = request.recent_turns;
  job.transport_kind = transport_kind;
  job.target = std::move(*target);
  job.session_options = session_options;
  if (cli_id == "claude") {
    job.claude_approval_rules = store.claude_approval_rules;
    job.claude_pending_approvals = store.part<runtimes::PendingApprovals>();
  } else if (cli_id == "codex") {
    job.codex_auto_approval_tabs = store.part<runtimes::CodexAutoApprovalTabs>();
    job.codex_pending_approvals = store.part<runtimes::CodexPendingApprovals>();
  } else if (cli_id == "gemini") {
    job.gemini_approvals = store.part<runtimes::GeminiApprovals>();
  }
  job.active_turn = *turn;
  job.context_store = store.context;
  job.active_turns = store.active_turns;
  job.app_state = store.state;
  if (cli_id != "codex") job.process_timeout_ms = program->process_timeout_ms;
  job.write_mode = write_mode;
  try {
    store.job_workers.start(chat_turn_worker, std::move(job));
  } catch (const std::system_error&) {
    process::unregister_active_turn(*store.active_turns, request.terminal_tab_id, message_id, *turn);
    return Error{kSpawnFailed};
  }
  return message_id;
}

}  // namespace quarrow::turns
