/*
 * Takes a goal round from finding its target to a finalised chat reply and an outcome. The run
 * target and the owner CLI's program are settled first, and a miss there returns before any
 * message is appended. From then on one message id ties the steps together: the reply is appended
 * under it, a direct CLI request carries it, and the finalising call at the end names it. The
 * goal's execution mode chooses between orchestrated steps and a single guarded turn, and both
 * branches list git's changed paths before and after the work.
 */
#include "automation/internal/goal_round.hpp"

#include <algorithm>
#include <set>

#include "automation/goal_owner.hpp"
#include "automation/internal/auto_round.hpp"
#include "automation/internal/round_guard.hpp"
#include "automation/internal/round_workspace.hpp"
#include "automation/internal/run_chat_records.hpp"
#include "core/app_state_ops.hpp"
#include "git/git_panel.hpp"
#include "platform/ids.hpp"
#include "process/captured_run.hpp"
#include "process/failure_headline.hpp"
#include "records/record_helpers.hpp"
#include "runtimes/cli_turn.hpp"
#include "runtimes/json_block.hpp"
#include "runtimes/transport_session.hpp"
#include "runtimes/workspace_context_prompt.hpp"
#include "storage/message_store.hpp"
#include "storage/store_answers.hpp"

namespace quarrow::automation {
namespace {

// Returns a set so that listings from before and after a turn merge without duplicates and come
// out sorted. It holds whatever git reports as changed at that moment, whoever changed it.
std::set<std::string> git_changed_paths(const process::RunTarget& target) {
  std::set<std::string> paths;
  for (const auto& change : git::parse_git_status(target.where()).recent_changes) paths.insert(change.path);
  return paths;
}

// Puts the same error text in content, output and an error block, with exit code 1, so callers can
// read a failed round like one that answered. policy_pause stays empty here; the direct branch
// sets it afterwards.
GoalRoundOutcome failed_outcome(const std::string& cli, const std::string& error,
                                std::vector<std::string> changed_files) {
  GoalRoundOutcome outcome;
  outcome.cli_id = cli;
  outcome.content = error;
  outcome.output = error;
  outcome.content_format = "log";
  outcome.summary = process::summarize_output_text(error);
  outcome.blocks = {chat::ChatMessageBlock::Status{.level = "error", .text = error}};
  outcome.changed_files = std::move(changed_files);
  outcome.exit_code = 1;
  outcome.cli_failure = process::cli_failure_headline(error);
  return outcome;
}

// Appends the prompt and an empty reply as one seed, prompt first, before any CLI starts. Without
// a session it writes nothing, and the round goes on regardless.
void append_round_messages(const RunEngineContext& context, const GoalRoundInput& in,
                           const std::string& message_id, const std::string& prompt) {
  auto session = load_or_create_goal_session(context.storage, in.run, in.goal);
  if (!session) return;
  // Both messages carry this one stamp, so their timestamps cannot tell which came first; their
  // order in the seed does.
  const std::string now = core::format_local_timestamp();
  storage::PersistedChatMessage user;
  user.id = make_id("auto-user");
  user.role = "user";
  user.automation_run_id = in.run.id;
  user.workflow_run_id = in.run.workflow_run_id;
  user.workflow_node_id = in.run.workflow_node_id;
  user.timestamp = now;
  user.content = prompt;
  user.raw_content = prompt;
  user.content_format = "plain";
  storage::PersistedChatMessage reply;
  // The caller's id rather than a new one, because the request and the finalising call must reach
  // this same message.
  reply.id = message_id;
  reply.role = "assistant";
  reply.cli_id = in.owner_cli;
  reply.automation_run_id = in.run.id;
  reply.workflow_run_id = in.run.workflow_run_id;
  reply.workflow_node_id = in.run.workflow_node_id;
  reply.timestamp = now;
  reply.raw_content = "";
  reply.content_format = "log";
  reply.transport_kind = runtimes::transport_kind_for_cli(in.owner_cli);
  reply.is_streaming = true;
  storage::MessageSessionSeed seed{.terminal_tab_id = in.goal.synthetic_terminal_tab_id,
                                   .session = std::move(*session),
                                   .messages = {std::move(user), std::move(reply)}};
  storage::logged_refusal("the round's messages",
                          storage::append_message_seeds(context.storage, {std::move(seed)}));
}

}  // namespace

GoalRoundOutcome run_automation_goal_round(const RunEngineContext& context, const GoalRoundInput& in) {
  const std::uint64_t time_limit = round_time_limit_ms(context);
  auto target = run_target_of(context, in.run);
  if (!target) return failed_outcome(in.owner_cli, target.error(), {});
  const records::AppStateDto state = round_state_copy(context, in.run, *target);
  const auto program = detected_cli_program(state, in.owner_cli, *target);
  if (!program) {
    // The outcome's text names the CLI, for example "gemini CLI not found", while its block is
    // replaced below by a more general wording.
    GoalRoundOutcome missing = failed_outcome(in.owner_cli, in.owner_cli + " CLI not found", {});
    missing.blocks = {chat::ChatMessageBlock::Status{.level = "error", .text = "CLI runtime unavailable."}};
    return missing;
  }
  const RoundAccess access = round_access(in.run, in.goal.rule_config, in.owner_cli);
  const std::string message_id = make_id("auto-msg");
  const std::string prompt = build_goal_round_prompt(in.run, in.goal, in.goal.rule_config, in.owner_cli,
                                                     in.round, in.progress, in.instruction);
  append_round_messages(context, in, message_id, prompt);

  GoalRoundOutcome outcome;
  if (in.goal.execution_mode == "auto") {
    // Has to be listed before the steps run: a path that they commit or revert would be absent
    // from the later listing. With a listed before, b after and c reported by the steps,
    // changed_files becomes a, b, c.
    std::set<std::string> git_paths = git_changed_paths(*target);
    outcome = run_auto_orchestration_steps(context, state, *target, in.run, in.goal, prompt, time_limit);
    git_paths.merge(git_changed_paths(*target));
    for (auto& path : outcome.changed_files) git_paths.insert(std::move(path));
    outcome.changed_files.assign(git_paths.begin(), git_paths.end());
  } else {
    // Made ahead of the request because its decider answers approvals during the turn, and kept in
    // scope so its pause text can be read once the turn is over.
    const auto guard = RoundGuard::make(in.goal.rule_config);
    RoundCliRequest request{.target = *target,
                            .approvals = runtimes::RunApprovals::by_rule(guard->decider())};
    request.app = context.app;
    request.cli_id = in.owner_cli;
    request.program = *program;
    request.prompt =
        runtimes::build_workspace_context_prompt(state.workspace, in.owner_cli, prompt, access.write_mode);
    request.write_mode = access.write_mode;
    request.session.permission_mode[in.owner_cli] = access.permission_mode;
    request.ask_before_commands = access.guarded;
    request.time_limit_ms = time_limit;
    request.resume =
        resumable_session_from_kernel(context.storage, in.goal.synthetic_terminal_tab_id, in.owner_cli);
    request.terminal_tab_id = in.goal.synthetic_terminal_tab_id;
    request.message_id = message_id;
    // A named local, so it lives through the CLI call below and is released only when this branch
    // ends.
    const HeldRoundTurn held(context, in.run.id, request.terminal_tab_id, message_id);
    request.turn = held.turn();

    std::set<std::string> git_paths = git_changed_paths(*target);
    auto turn = context.round_cli(request);
    git_paths.merge(git_changed_paths(*target));
    if (!turn) {
      // The git paths are kept even when the turn gave no result, since the CLI may have edited
      // files before it failed.
      outcome = failed_outcome(in.owner_cli, turn.error(), {git_paths.begin(), git_paths.end()});
    } else {
      outcome.transport_session = turn->transport_session;
      outcome.cli_id = in.owner_cli;
      // Content and output stand in for each other when one is blank. A blank final answer with
      // raw output "ok" gives "ok" in both; a final answer "Done" with blank raw output gives
      // "Done" in both.
      outcome.content = records::is_blank(turn->final_content) ? turn->raw_output : turn->final_content;
      outcome.output = records::is_blank(turn->raw_output) ? outcome.content : turn->raw_output;
      outcome.content_format = turn->content_format;
      outcome.summary = process::summarize_output_text(outcome.content);
      // Moved before the failure check and the file collection, which therefore read
      // outcome.blocks; turn->blocks must not be used after this.
      outcome.blocks = std::move(turn->blocks);
      outcome.exit_code = turn->exit_code;
      // A turn that ran to its end can still have failed, by its exit code.
      if (auto error = runtimes::failed_turn_error(turn->exit_code, outcome.blocks, outcome.content))
        outcome.cli_failure = process::cli_failure_headline(*error);
      for (auto& path : runtimes::collect_round_changed_files(outcome.blocks))
        git_paths.insert(std::move(path));
      outcome.changed_files.assign(git_paths.begin(), git_paths.end());
    }
    // Set after the if and else above, because failed_outcome replaces the whole outcome and would
    // drop a pause stored earlier.
    outcome.policy_pause = guard->pause_text();
  }
  // Reached by both modes and by failed turns, so a reply appended as streaming is not left open.
  // A refused write does not alter the returned outcome.
  storage::logged_refusal("the round's reply",
                          finalize_goal_round_message(context.storage, in.goal, message_id, outcome));
  return outcome;
}

}  // namespace quarrow::automation
