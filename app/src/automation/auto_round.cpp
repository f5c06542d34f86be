/*
 * Carries out one round as a plan, its steps and a closing synthesis. Claude is asked for a plan,
 * each step then goes to the CLI that owns it, in order, and the first failure turns all later
 * steps into skipped ones. The step states collect what happened and feed both the synthesis
 * prompt and the blocks shown for the round. One guard is shared by all steps, and a pause it
 * reports ends the round without a synthesis.
 */
#include "automation/internal/auto_round.hpp"

#include <memory>
#include <optional>
#include <set>

#include "automation/internal/round_cli.hpp"
#include "automation/internal/round_guard.hpp"
#include "automation/internal/round_workspace.hpp"
#include "orchestration/auto_orchestration_command.hpp"
#include "orchestration/plan_contract.hpp"
#include "platform/ids.hpp"
#include "process/captured_run.hpp"
#include "process/failure_headline.hpp"
#include "records/record_helpers.hpp"
#include "runtimes/cli_turn.hpp"
#include "runtimes/silent_cli.hpp"
#include "runtimes/workspace_context_prompt.hpp"

namespace quarrow::automation {
namespace {

// Planner and synthesis: read-only Claude runs in plan mode, held under the run.
Expected<std::string> silent_claude(const RunEngineContext& context, const AutomationRun& run,
                                    const AutomationGoal& goal, const std::string& program,
                                    const process::RunTarget& target, const std::string& prompt,
                                    std::uint64_t time_limit_ms) {
  // Declared ahead of the request and alive until the function returns, so the turn stays held for
  // the whole CLI run.
  const HeldRoundTurn held(context, run.id, goal.synthetic_terminal_tab_id, make_id("auto-plan"));
  runtimes::SilentCliRequest request{.target = target};
  request.turn = held.turn();
  request.cli_id = "claude";
  request.program = program;
  request.prompt = prompt;
  request.overrides.plan_mode = true;
  request.time_limit_ms = time_limit_ms;
  auto ran = runtimes::run_silent_cli(request);
  // The error goes back to the caller, which has a substitute in both cases: a fallback plan for
  // the planner, the step log for the synthesis.
  if (!ran) return std::move(ran).take_error();
  // Blank final text falls back to the combined output, so the caller still gets whatever the CLI
  // printed.
  return records::is_blank(ran->final_text) ? ran->combined_output : ran->final_text;
}

// Stands in for the synthesis when there is none. A step without a result, such as a skipped one,
// shows only its title and status.
std::string step_log(const std::vector<orchestration::AutoPlanStepState>& states, bool failed) {
  std::string log = failed ? "本轮自动模式执行包含失败步骤。" : "本轮自动模式执行完成。";
  log += "\n";
  for (const auto& step : states) {
    log += "\n- " + step.title + " [" + step.status + "]";
    if (step.result) log += "\n  " + *step.result;
  }
  return log;
}

}  // namespace

// The time limit applies to each CLI run, not to the round: a plan with three steps can start five
// runs, planner and synthesis included, each with the full limit.
GoalRoundOutcome run_auto_orchestration_steps(const RunEngineContext& context,
                                              const records::AppStateDto& snapshot,
                                              const process::RunTarget& target, const AutomationRun& run,
                                              const AutomationGoal& goal, const std::string& round_prompt,
                                              std::uint64_t time_limit_ms) {
  GoalRoundOutcome outcome;
  outcome.cli_id = "claude";
  outcome.content_format = "log";
  // For refusals before any CLI has run: the same text becomes content, output and failure, with
  // exit code 1, while the status block may word it differently.
  const auto refuse = [&](const std::string& text, const std::string& status) {
    outcome.content = outcome.output = text;
    outcome.summary = process::summarize_output_text(text);
    outcome.blocks = {chat::ChatMessageBlock::Status{.level = "error", .text = status}};
    outcome.exit_code = 1;
    outcome.cli_failure = text;
    return outcome;
  };
  if (!target.on_this_machine())
    return refuse(orchestration::kOrchestrationLocalOnly, orchestration::kOrchestrationLocalOnly);
  // Needed even if other CLIs own all the steps, because planner and synthesis both run on it.
  const auto claude = detected_cli_program(snapshot, "claude", target);
  if (!claude) return refuse("claude CLI not found", "Automation planner runtime unavailable.");

  orchestration::AutoOrchestrationRequest planner_request;
  planner_request.prompt = round_prompt;
  const auto planner_text = silent_claude(
      context, run, goal, *claude, target,
      orchestration::build_orchestration_planner_prompt(snapshot.workspace, planner_request), time_limit_ms);
  // A failed planner run does not fail the round; the plan is then built from the round prompt
  // alone.
  const chat::AutoPlan plan = planner_text
                                  ? orchestration::parse_orchestration_plan(*planner_text, round_prompt)
                                  : orchestration::build_fallback_orchestration_plan(round_prompt);
  // The loop changes only these states. The plan itself stays as it was for the synthesis prompt
  // and the blocks.
  auto states = orchestration::init_planned_step_states(plan.steps);

  bool failed = false;
  // A set, so a file touched by several steps is reported once, in sorted order.
  std::set<std::string> changed;
  const auto guard = RoundGuard::make(goal.rule_config);
  for (auto& step : states) {
    // The loop goes on after a failure instead of breaking off, so every remaining step gets a
    // final status.
    if (failed) {
      step.status = "skipped";
      step.summary = "Skipped because an earlier step failed.";
      continue;
    }
    const auto program = detected_cli_program(snapshot, step.owner, target);
    if (!program) {
      step.status = "failed";
      step.summary = "CLI runtime is unavailable.";
      step.result = step.owner + " CLI not found";
      outcome.cli_failure = step.result;
      failed = true;
      continue;
    }
    // Write access follows the goal's edit rule, as for a direct round.
    const RoundAccess access = round_access(run, goal.rule_config, step.owner);
    // Both must agree: a step planned as writing under a rule that forbids edits runs with `write`
    // false and therefore in plan mode. The prompt is built from the same value, so text and
    // permissions match.
    const bool write = step.write && access.write_mode;
    RoundCliRequest request{.target = target, .approvals = runtimes::RunApprovals::by_rule(guard->decider())};
    request.app = context.app;
    request.cli_id = step.owner;
    request.program = *program;
    request.prompt = runtimes::build_workspace_context_prompt(
        snapshot.workspace, step.owner,
        orchestration::build_orchestration_step_prompt(round_prompt, step.title, step.instruction), write);
    request.write_mode = write;
    request.session.permission_mode[step.owner] = access.permission_mode;
    request.ask_before_commands = access.guarded;
    request.session.plan_mode = !write;
    request.time_limit_ms = time_limit_ms;
    request.terminal_tab_id = goal.synthetic_terminal_tab_id;
    request.message_id = make_id("auto-step");
    // The Codex round needs a turn to interrupt at its time limit.
    const HeldRoundTurn held(context, run.id, request.terminal_tab_id, request.message_id);
    request.turn = held.turn();
    auto turn = context.round_cli(request);
    // Collected before the pause and failure checks, so edits made by a step that then fails are
    // still reported.
    if (turn)
      for (auto& path : runtimes::collect_round_changed_files(turn->blocks)) changed.insert(std::move(path));
    // Checked before the turn's own error, so a refused command is recorded as a policy pause and
    // leaves `cli_failure` unset.
    if (auto pause = guard->pause_text()) {
      // A refused command ends the round here: no later step, no synthesis.
      step.status = "failed";
      step.summary = "Step failed.";
      // Copied here before `pause` is moved into the outcome below.
      step.result = *pause;
      failed = true;
      outcome.policy_pause = std::move(pause);
      continue;
    }
    const std::string reply = !turn                                    ? std::string()
                              : records::is_blank(turn->final_content) ? turn->raw_output
                                                                       : turn->final_content;
    // A turn that ran to its end can still have failed, by its exit code.
    const auto error = turn ? runtimes::failed_turn_error(turn->exit_code, turn->blocks, reply)
                            : std::optional<std::string>(turn.error());
    // Covers both a CLI call that returned an error and a finished turn judged as failed. The step
    // keeps a summary of the error, the outcome only its headline.
    if (error) {
      step.status = "failed";
      step.summary = "Step failed.";
      step.result = process::summarize_output_text(*error);
      outcome.cli_failure = process::cli_failure_headline(*error);
      failed = true;
      continue;
    }
    step.status = "completed";
    step.summary = "Step completed.";
    step.result = process::summarize_output_text(reply);
  }

  std::string text;
  std::optional<std::string> no_summary;
  if (outcome.policy_pause) {
    text = step_log(states, failed);
  } else {
    // Also runs after a failed step, with the failed and skipped states in its prompt; only a
    // policy pause leaves it out.
    auto synthesis = silent_claude(
        context, run, goal, *claude, target,
        orchestration::build_orchestration_synthesis_prompt(round_prompt, plan, states), time_limit_ms);
    if (synthesis) {
      text = std::move(*synthesis);
    } else {
      // The round's summary failed: the round says so, not that it all went well.
      no_summary = synthesis.error();
      text = "Claude 没能写出本轮的总结（" + *no_summary + "）\n\n" + step_log(states, failed);
    }
  }
  outcome.content = outcome.output = text;
  outcome.summary = process::summarize_output_text(text);
  outcome.blocks =
      orchestration::build_orchestration_blocks(plan, failed ? "failed" : "completed", plan.summary, states);
  // Adds an error block but does not touch the exit code: if all steps completed, a round without
  // its summary still ends with 0.
  if (no_summary) outcome.blocks.push_back(chat::ChatMessageBlock::Status{"error", *no_summary});
  outcome.changed_files.assign(changed.begin(), changed.end());
  // Follows the steps alone; a policy pause counts as a failure here too, since it sets `failed`.
  outcome.exit_code = failed ? 1 : 0;
  return outcome;
}

}  // namespace quarrow::automation
