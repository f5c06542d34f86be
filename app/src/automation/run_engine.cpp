/*
 * Drives one automation run from its first queued goal to its end. The worker takes a queued goal,
 * repeats execution and judging rounds until the accounting says something other than "continue",
 * then takes the next goal, and settles the run when none is queued. The stored run list is the
 * shared truth: it is locked for short updates and saved in the same hold, while the CLI and the
 * judge work on copies without the lock. Pause and cancel commands therefore show up as changed
 * statuses, which are checked at each return to the list.
 */
#include "automation/internal/run_engine.hpp"

#include <algorithm>

#include "automation/acceptance_fallback.hpp"
#include "automation/event_log.hpp"
#include "automation/goal_owner.hpp"
#include "automation/internal/goal_round.hpp"
#include "automation/internal/judge_round.hpp"
#include "automation/internal/list_commands.hpp"
#include "automation/internal/report_mail.hpp"
#include "automation/internal/round_accounting.hpp"
#include "automation/internal/run_end_reports.hpp"
#include "automation/internal/vocabularies.hpp"
#include "automation/policy_pause.hpp"
#include "automation/status_axes.hpp"
#include "automation/store_files.hpp"
#include "automation/time_stamps.hpp"
#include "core/app_state_ops.hpp"
#include "core/state_files.hpp"
#include "platform/ascii_text.hpp"
#include "storage/store_answers.hpp"
#include "storage/task_kernel.hpp"

namespace quarrow::automation {
namespace {

// The result points into the run's goal vector, so it is good only while the list lock is held and
// the vector does not change.
AutomationGoal* find_goal(AutomationRun& run, const std::string& id) {
  auto it =
      std::find_if(run.goals.begin(), run.goals.end(), [&](const AutomationGoal& g) { return g.id == id; });
  return it == run.goals.end() ? nullptr : &*it;
}

bool stopped_by_command(const std::string& status) { return status == "paused" || status == "cancelled"; }

// "claude" or "gemini" when the first text present names it, else "codex".
std::string normalize_goal_cli(const std::optional<std::string>& first, const std::string& second) {
  return resolve_goal_owner_cli(first, second);
}

// The activity is added and the state copied under the lock; the file write and the page event use
// the copy, so neither keeps other users of the state waiting.
void save_and_emit_state(const RunEngineContext& context, const std::string& tone, const std::string& title,
                         const std::string& detail) {
  records::AppStateDto copy;
  {
    auto state = context.state->lock();
    if (!state) return;
    core::push_activity(**state, tone, title, detail);
    copy = core::clone_app_state(**state);
  }
  storage::logged_refusal("the app state", core::save_session_state(copy));
  core::emit_app_state(context.app.get(), copy);
}

// Copies taken while the list was locked, so a long round can read them after the lock is gone.
struct GoalStart {
  AutomationRun run;
  AutomationGoal goal;
  std::optional<std::string> earlier_owner;  // `lastOwnerCli` before this start
};

// Return ends the worker, whether the run was stopped, is missing or has just been settled; Start
// means that GoalStart has been filled.
enum class LoopTop { Return, Start };

// The loop top and, for a queued goal, its start; under one hold of the list.
LoopTop start_next_goal(const RunEngineContext& context, const std::string& run_id, GoalStart& start) {
  std::optional<AutomationRun> finished;
  {
    auto list = context.runs->lock();
    if (!list) return LoopTop::Return;
    std::vector<AutomationRun>& runs = (*list)->runs;
    AutomationRun* run = item_by_id(runs, run_id);
    if (!run) return LoopTop::Return;
    // Queued goals stay queued here, so that a resumed run can pick them up; only the count
    // summary is brought up to date.
    if (stopped_by_command(run->status)) {
      run->summary = summarize_goal_counts(run->goals);
      storage::logged_refusal("the automation runs", save_automation_runs(runs));
      return LoopTop::Return;
    }
    // Goals start in the order of the vector; their position field plays no part in this choice.
    auto queued = std::find_if(run->goals.begin(), run->goals.end(),
                               [](const AutomationGoal& g) { return g.status == "queued"; });
    const std::string now = now_time_stamp();
    if (queued == run->goals.end()) {
      // A run that already ended (say, started twice) is not ended again.
      if (run->lifecycle_status == "finished" || run->lifecycle_status == "stopped") return LoopTop::Return;
      settle_finished_run(*run, now);
      storage::logged_refusal("the automation runs", save_automation_runs(runs));
      finished = *run;
    } else {
      // Must be read before last_owner_cli is overwritten below, since the worker prefers the
      // earlier owner when it picks the CLI for an "auto" goal.
      start.earlier_owner = queued->last_owner_cli;
      set_status_axes(*run, "running", "unknown", "none", "in_progress", "Run is actively executing.", now);
      if (!run->started_at) run->started_at = now;
      set_status_axes(*queued, "running", "unknown", "none", "in_progress", "Goal is actively executing.",
                      now);
      if (!queued->started_at) queued->started_at = now;
      queued->last_owner_cli = pick_goal_owner_cli(*queued);
      sync_goal_status(*queued);
      sync_run_status(*run);
      push_automation_event(*run, queued->id, "info", "Goal started",
                            "Running unattended goal: " + queued->title);
      // Copied only after the statuses, start times and event are set, so the worker's copies
      // match what is saved.
      start.goal = *queued;
      start.run = *run;
      storage::logged_refusal("the automation runs", save_automation_runs(runs));
    }
  }
  if (!finished) return LoopTop::Start;
  // Relies on events being newest first: the detail wanted is that of the end event
  // settle_finished_run has just pushed, which carries the goal counts.
  const AutomationEvent& event = finished->events.front();
  save_and_emit_state(context, finished->status == "completed" ? "success" : "warning",
                      "automation " + finished->status, finished->project_name + " \u2022 " + event.detail);
  report_run_end(context, *finished);
  return LoopTop::Return;
}

// Marks run and goal as validating, unless a command paused or cancelled
// them meanwhile. False when the run is gone.
bool begin_validation(const RunEngineContext& context, const std::string& run_id,
                      const std::string& goal_id) {
  auto list = context.runs->lock();
  if (!list) return false;
  AutomationRun* run = item_by_id((*list)->runs, run_id);
  if (!run) return false;
  const std::string now = now_time_stamp();
  constexpr const char* kSummary = "Comparing the delivered result against the expected outcome.";
  // Goal and run are tested separately: if only the goal was paused, it keeps that status while
  // the run still moves to validating.
  if (AutomationGoal* goal = find_goal(*run, goal_id); goal && !stopped_by_command(goal->status)) {
    set_status_axes(*goal, "validating", "unknown", "none", "validating", kSummary, now);
    sync_goal_status(*goal);
  }
  if (!stopped_by_command(run->status)) {
    set_status_axes(*run, "validating", "unknown", "none", "validating", kSummary, now);
    sync_run_status(*run);
  }
  push_automation_event(*run, goal_id, "info", "Validation started",
                        "The latest execution result is being checked against the expected outcome.");
  storage::logged_refusal("the automation runs", save_automation_runs((*list)->runs));
  return true;
}

// Cancel is tested before pause, so a paused run whose goal was cancelled counts as Cancelled. A
// null goal leaves the decision to the run's status alone.
RoundInterruption interruption_of(const AutomationRun& run, const AutomationGoal* goal) {
  if (run.status == "cancelled" || (goal && goal->status == "cancelled")) return RoundInterruption::Cancelled;
  if (run.status == "paused" || (goal && goal->status == "paused")) return RoundInterruption::Paused;
  return RoundInterruption::None;
}

}  // namespace

// Derives the run's end state from all its goals, the first match winning: paused, failed,
// unverified, success. One failed and one paused goal thus give lifecycle "stopped" with outcome
// "failed", not "finished". Texts and validation details come from the goal with the lowest
// position. The caller must hold the list lock when the run is the stored one.
void settle_finished_run(AutomationRun& run, const std::string& now) {
  const AutomationGoal* summary_goal = nullptr;
  for (const auto& goal : run.goals)
    if (!summary_goal || goal.position < summary_goal->position) summary_goal = &goal;
  auto any = [&](auto pred) { return std::any_of(run.goals.begin(), run.goals.end(), pred); };
  const bool paused = any([](const AutomationGoal& g) { return g.status == "paused"; });
  const bool failed = any([](const AutomationGoal& g) { return g.status == "failed"; });
  const bool unverified = any(
      [](const AutomationGoal& g) { return g.outcome_status == "unknown" || g.outcome_status == "partial"; });
  auto settle = [&run](std::string lifecycle, std::string outcome, std::string attention,
                       std::string resolution) {
    run.lifecycle_status = std::move(lifecycle);
    run.outcome_status = std::move(outcome);
    run.attention_status = std::move(attention);
    run.resolution_code = std::move(resolution);
  };
  std::string fallback_summary;
  if (paused) {
    // A stopped run must show that someone is needed, so an attention of "none" on the summary
    // goal is replaced by "waiting_human".
    settle("stopped", failed ? "failed" : "unknown",
           summary_goal && summary_goal->attention_status != "none" ? summary_goal->attention_status
                                                                    : "waiting_human",
           summary_goal ? summary_goal->resolution_code : "manual_pause_requested");
    fallback_summary = "Stopped and waiting for manual handling.";
  } else if (failed) {
    settle("finished", "failed", "none", "objective_checks_failed");
    fallback_summary = "Finished with failed outcomes.";
  } else if (unverified) {
    settle("finished", "partial", "none", "expected_outcome_not_met");
    fallback_summary = "Finished but objective completion was not fully verified.";
  } else {
    settle("finished", "success", "none", "objective_checks_passed");
    fallback_summary = "Finished successfully.";
  }
  // The summary goal's own text wins; the general sentence chosen above is used only when that
  // goal has none.
  run.status_summary = summary_goal && summary_goal->status_summary
                           ? summary_goal->status_summary
                           : std::optional<std::string>(fallback_summary);
  if (summary_goal) {
    run.objective_signals = summary_goal->objective_signals;
    run.judge_assessment = summary_goal->judge_assessment;
    run.validation_result = summary_goal->validation_result;
  }
  // The branches above set only the status axes, so the status word has to be synced before it is
  // compared below.
  sync_run_status(run);
  run.completed_at = now;
  run.updated_at = now;
  run.summary = summarize_goal_counts(run.goals);
  const bool completed = run.status == "completed";
  push_automation_event(run, std::nullopt, completed ? "success" : "warning",
                        completed                ? "Run completed"
                        : run.status == "paused" ? "Run paused"
                                                 : "Run finished with failures",
                        run.summary.value_or("Automation run updated."));
}

// Each pass of the outer loop handles one goal and each pass of the inner loop one round. The
// function blocks for as long as the CLI and the judge take, so it belongs on a worker thread, and
// the caller must not hold the run list lock.
void run_automation_run(const RunEngineContext& context, const std::string& run_id) {
  // Working again after a cancel (restarted, resumed): its turns run.
  if (context.run_turns) reopen_run_turns(*context.run_turns, run_id);
  while (!context.stop.stop_requested()) {
    GoalStart start;
    if (start_next_goal(context, run_id, start) == LoopTop::Return) return;
    AutomationGoal goal = std::move(start.goal);
    const AutomationRun& run = start.run;
    // A fixed execution mode decides alone. In "auto" the owner from before this start comes
    // first, so a resumed goal stays with its CLI; a goal without one gets the fresh pick.
    std::string cli = goal.execution_mode != "auto"
                          ? normalize_goal_cli(goal.execution_mode, "")
                          : normalize_goal_cli(start.earlier_owner, pick_goal_owner_cli(goal));
    // A goal that already had rounds continues from the judge's last evidence, or from its latest
    // progress when there is no evidence.
    std::optional<std::string> progress = goal.validation_result.evidence_summary
                                              ? goal.validation_result.evidence_summary
                                              : goal.latest_progress_summary;
    std::optional<std::string> instruction = goal.next_instruction;
    for (;;) {
      // Rounds count from 1: a stored round_count of 2 makes this round 3. The count in the local
      // goal must advance below, or a "continue" would repeat the number.
      const std::uint64_t round = goal.round_count + 1;
      GoalRoundOutcome outcome =
          run_automation_goal_round(context, {run, goal, cli, round, progress, instruction});
      // Ending now leaves the run as the restart recovery expects it.
      if (context.stop.stop_requested()) return;
      // The prompt is rebuilt from the same values the round was given, so this has to come before
      // progress and instruction change for the next round.
      storage::TaskSnapshotInput snapshot{.terminal_tab_id = goal.synthetic_terminal_tab_id,
                                          .workspace_id = run.workspace_id,
                                          .project_root = run.project_root,
                                          .project_name = run.project_name,
                                          .cli_id = outcome.cli_id,
                                          .user_prompt = build_goal_round_prompt(
                                              run, goal, goal.rule_config, cli, round, progress, instruction),
                                          .assistant_summary = outcome.summary,
                                          .relevant_files = outcome.changed_files,
                                          .exit_code = outcome.exit_code};
      storage::logged_refusal("the round's task snapshot",
                              storage::record_task_snapshot(context.storage, snapshot));
      // A pause reported by the round itself takes precedence; the scan by the goal's rules runs
      // only when there is none.
      const std::optional<std::string> pause = outcome.policy_pause
                                                   ? outcome.policy_pause
                                                   : scan_round_for_policy_pause(outcome, goal.rule_config);
      // With a policy pause nothing is marked as validating, but the judge round still runs and
      // receives the pause.
      if (!pause && !begin_validation(context, run_id, goal.id)) return;
      JudgeOutcome judged = run_judge_round(context, run, goal, round, cli, outcome, pause);
      if (context.stop.stop_requested()) return;

      RoundAccount account;
      {
        auto list = context.runs->lock();
        if (!list) return;
        AutomationRun* stored = item_by_id((*list)->runs, run_id);
        if (!stored) return;
        AutomationGoal* stored_goal = find_goal(*stored, goal.id);
        // The stored statuses are read in the same hold that writes the result, so a pause or
        // cancel given during the round is seen and none can slip in between.
        account = account_round(goal, round, outcome, judged.verdict, interruption_of(*stored, stored_goal));
        const std::string now = now_time_stamp();
        if (stored_goal) {
          write_round_to_goal(*stored_goal, account, round, outcome, judged.verdict, judged.result, now);
          // Takes over what was stored, including the new round count and next instruction, for
          // the following round and the announcement.
          goal = *stored_goal;
        } else {
          // The stored run has lost this goal, so only the local copy counts the round; the run
          // itself is still updated below.
          goal.round_count = round;
        }
        write_round_to_run(*stored, goal, account, round, now);
        storage::logged_refusal("the automation runs", save_automation_runs((*list)->runs));
      }
      if (account.action == "continue") {
        // The judge's evidence becomes the next round's progress, and an "auto" goal goes on with
        // the CLI the outcome names, not necessarily the one requested.
        progress = judged.verdict.evidence_summary;
        instruction = goal.next_instruction;
        cli = goal.execution_mode != "auto" ? normalize_goal_cli(goal.execution_mode, "")
                                            : normalize_goal_cli(outcome.cli_id, "");
        continue;
      }
      // This leaves only the round loop. The outer loop then looks at the run: a cancelled run
      // ends the worker, while a run with just this goal cancelled moves on to its next queued
      // goal.
      if (account.action == "cancelled") break;  // a cancelled goal is not announced
      const bool pass = account.action == "pass";
      const bool blocked = account.action == "blocked";
      // Whatever is neither "pass" nor "blocked" by now is announced as failed.
      const std::string title = pass ? "Goal accepted" : blocked ? "Goal blocked" : "Goal failed";
      const std::string tone = pass ? "success" : blocked ? "warning" : "error";
      const std::string body = goal.status_summary.value_or(format_validation_message(judged.result));
      // The activity list gets "danger" where the desktop notification gets "error"; "success" and
      // "warning" are the same in both.
      save_and_emit_state(context, tone == "error" ? "danger" : tone, "automation " + ascii_lower(title),
                          goal.title + " \u2022 " + body);
      notify_goal_end(context, run, goal, title, tone, body);
      break;
    }
  }
}

}  // namespace quarrow::automation
