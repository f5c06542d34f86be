#include "turns/chat_turn_start.hpp"

#include <system_error>

#include "chat/image_attachments.hpp"
#include "core/app_state_ops.hpp"
#include "core/cli_detections.hpp"
#include "core/workspace_sources.hpp"
#include "git/target_git_state.hpp"
#include "platform/thread_start.hpp"
#include "runtimes/cli_driver.hpp"
#include "runtimes/workspace_context_prompt.hpp"
#include "turns/chat_turn_worker.hpp"
#include "turns/codex_goal_command.hpp"
#include "turns/codex_goal_worker.hpp"
#include "turns/queued_turn.hpp"
#include "turns/unsaved_session.hpp"

namespace quarrow::turns {

namespace {

core::AcpSession turn_session_options(const chat::ChatPromptRequest& request) {
  core::AcpSession options;
  options.effort_level = request.effort_level;
  if (request.model_override) options.model[request.cli_id] = *request.model_override;
  if (request.permission_override) options.permission_mode[request.cli_id] = *request.permission_override;
  options.plan_mode = request.plan_mode;
  options.fast_mode = request.fast_mode;
  return options;
}

struct ProgramChoice {
  std::string program;
  std::uint64_t process_timeout_ms = 0;
};

// The CLI's program on the target (its agent lane's command path on this
// machine); none yet while its detection has not answered.
Expected<std::optional<std::string>> program_on(core::AppStore& store, const std::string& cli_id,
                                                const process::RunTarget& target) {
  auto state = store.state->lock();
  if (!state) return Error{state.error()};
  std::optional<std::string> detected;
  for (const auto& card : (*state)->agents)
    if (card.id == cli_id) {
      detected = card.runtime.command_path;
      break;
    }
  return process::cli_program_on(target, cli_id, detected);
}

// The program and the process limit of the settings. A prompt sent while its
// CLI is being detected waits for that CLI's answer rather than calling it missing.
Expected<ProgramChoice> choose_program(core::AppStore& store, const std::string& cli_id,
                                       const process::RunTarget& target) {
  auto program = program_on(store, cli_id, target);
  if (!program) return std::move(program).take_error();
  if (!*program) {
    if (!core::wait_for_cli_detection(store, cli_id))
      return Error{core::detection_still_running_text(cli_id)};
    program = program_on(store, cli_id, target);
    if (!program) return std::move(program).take_error();
    if (!*program) return Error{cli_id + " CLI not found"};
  }
  auto settings = store.settings->lock();
  if (!settings) return Error{settings.error()};
  return ProgramChoice{std::move(**program), (*settings)->process_timeout_ms};
}

// The workspace as the frame shows it: the request's project at the resolved
// root, with its branch and dirty count as git sees them now.
Expected<records::WorkspaceState> workspace_snapshot(core::AppStore& store,
                                                     const chat::ChatPromptRequest& request,
                                                     const process::RunTarget& target) {
  records::WorkspaceState workspace;
  {
    auto state = store.state->lock();
    if (!state) return Error{state.error()};
    workspace = (*state)->workspace;
  }
  workspace.project_root = target.folder();
  workspace.project_name = request.project_name;
  workspace.branch = "workspace";
  // The branch and the dirty count where the workspace is, each under its limit.
  git::refresh_git_state_on(target.where(), workspace);
  return workspace;
}

// The turn as far as the request alone decides it: where it runs, with which
// program, options and limit. A CLI without a driver passes here, so its
// refusals stay what the page has always been told; it is refused right after.
Expected<runtimes::TurnRequest> turn_from_request(const EventSinkPtr& app, core::AppStore& store,
                                                  const chat::ChatPromptRequest& request,
                                                  const runtimes::CliDriver* driver) {
  auto target = process::resolve_run_target(core::workspace_target_sources(store), request.workspace_id,
                                            request.project_root);
  if (!target) return std::move(target).take_error();
  if (auto folder = process::require_workspace_folder(target->where()); !folder) return Error{folder.error()};
  runtimes::TurnRequest turn{.target = std::move(*target),
                             .approvals = runtimes::RunApprovals::in_tab(store)};
  turn.image_attachments = request.image_attachments.value_or(std::vector<std::string>{});
  if (!driver && !turn.image_attachments.empty())
    return Error{"Only Codex, Claude Code, and Gemini currently support image attachments."};
  // Before any CLI starts, for every CLI alike: Codex would go on without it.
  for (const auto& source : turn.image_attachments)
    if (auto checked = chat::check_image_attachment(source); !checked) return Error{checked.error()};
  auto program = choose_program(store, request.cli_id, turn.target);
  if (!program) return std::move(program).take_error();
  turn.app = app.get();
  turn.cli_id = request.cli_id;
  turn.program = program->program;
  turn.session_options = turn_session_options(request);
  turn.previous_session = request.transport_session;
  turn.terminal_tab_id = request.terminal_tab_id;
  turn.message_id = request.assistant_message_id;
  turn.write_mode = chat::turn_may_write(request);
  if (driver && driver->turns_take_time_limit) turn.time_limit_ms = program->process_timeout_ms;
  turn.recent_turns = request.recent_turns;
  return turn;
}

// The prompt the CLI receives: the skill it mentions read out, framed by the
// workspace as the frame shows it.
Expected<std::string> compose_prompt(core::AppStore& store, const chat::ChatPromptRequest& request,
                                     const runtimes::CliDriver* driver, runtimes::TurnRequest& turn) {
  runtimes::SkillMention skill{request.prompt, {}, {}};
  if (driver && driver->read_skill_mention)
    skill = driver->read_skill_mention(turn.app, turn.program, turn.target, request.prompt);
  auto workspace = workspace_snapshot(store, request, turn.target);
  if (!workspace) return std::move(workspace).take_error();
  turn.skills = std::move(skill.skills);
  return skill.command_prefix +
         runtimes::build_workspace_context_prompt(*workspace, request.cli_id, skill.prompt, turn.write_mode);
}

template <class Job>
Expected<std::string> start_worker(core::AppStore& store, void (*worker)(std::stop_token, Job), Job job) {
  const std::string message_id = job.turn.message_id;
  auto started = thread_started([&] { store.job_workers.start(worker, std::move(job)); });
  if (!started) return Error{started.error()};
  return message_id;
}

void goal_worker(std::stop_token stop, CodexGoalJob job) {
  run_codex_goal_command(job);
  // A quit ends the turn through `stop`: it starts no other.
  if (job.store && !stop.stop_requested()) run_queued_prompt(job.pages, *job.store, job.turn.terminal_tab_id);
}

}  // namespace

Expected<std::string> send_chat_message(EventSinkPtr app, core::AppStore& store,
                                        const chat::ChatPromptRequest& request) {
  const runtimes::CliDriver* driver = runtimes::find_cli_driver(request.cli_id);
  std::optional<CodexGoalCommand> goal;
  if (driver && driver->reads_goal_command) {
    auto parsed = parse_codex_goal_command(request.prompt);
    if (!parsed) return std::move(parsed).take_error();
    goal = std::move(*parsed);
  }
  auto turn = turn_from_request(app, store, request, driver);
  if (!turn) return std::move(turn).take_error();
  // Before the prompt is composed, which asks git about the workspace.
  if (!driver) return Error{"Unknown agent"};
  if (goal) {
    auto recorded =
        RecordedTurn::start(app, store, request.terminal_tab_id, turn->message_id, request.cli_id);
    if (!recorded) return std::move(recorded).take_error();
    turn->active_turn = (*recorded)->active();
    // A command that runs no turn holds its tab, but a Stop finds nothing to stop.
    if (!runtimes::codex_goal_expects_continuation(*goal, request.plan_mode))
      process::mark_turn_ended(*turn->active_turn);
    turn->app = (*recorded)->sink_ptr();
    CodexGoalJob job{*recorded, driver, std::move(*turn), std::move(*goal), &store, app};
    return start_worker(store, goal_worker, std::move(job));
  }

  auto composed = compose_prompt(store, request, driver, *turn);
  if (!composed) return std::move(composed).take_error();
  turn->prompt = std::move(*composed);
  if (auto carried = carry_unsaved_session(store.storage, request, *turn); !carried)
    return std::move(carried).take_error();
  auto recorded = RecordedTurn::start(app, store, request.terminal_tab_id, turn->message_id, request.cli_id);
  if (!recorded) return std::move(recorded).take_error();
  turn->active_turn = (*recorded)->active();
  turn->app = (*recorded)->sink_ptr();
  ChatTurnJob job{.recorded = *recorded, .driver = driver, .turn = std::move(*turn)};
  job.user_prompt = request.prompt;
  job.storage = store.storage;
  job.workspace_id = request.workspace_id;
  job.project_root = job.turn.target.folder();
  job.project_name = request.project_name;
  job.context_store = store.context;
  job.app_state = store.state;
  job.store = &store;
  job.pages = app;
  // A worker that does not start drops its turn, which frees the tab.
  return start_worker(store, chat_turn_worker, std::move(job));
}

}  // namespace quarrow::turns
