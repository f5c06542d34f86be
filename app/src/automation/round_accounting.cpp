/*
 * Turns one judged round into stored state in three steps. account_round works out the action,
 * counters and file list from the goal as it stood before the round, without changing it;
 * write_round_to_goal stores them and picks the status words; write_round_to_run copies the result
 * from the goal to its run and logs an event. The goal must therefore be written before the run.
 * The action word, one of "pass", "blocked", "continue", "fail" and "cancelled", steers both
 * writers.
 */
#include "automation/internal/round_accounting.hpp"

#include <algorithm>

#include "automation/acceptance_fallback.hpp"
#include "automation/event_log.hpp"
#include "automation/internal/vocabularies.hpp"
#include "automation/status_axes.hpp"
#include "automation/text_rules.hpp"
#include "platform/ascii_text.hpp"
#include "records/record_helpers.hpp"

namespace quarrow::automation {
namespace {

using records::trim_unicode_whitespace;

bool contains(const std::string& text, std::string_view word) { return text.find(word) != std::string::npos; }

// Checks the failure limit first, so with limits of 3 failures and 5 rounds a third failure in
// round 5 gives max_failures_exceeded. The no-progress test is strict, as in account_round: a
// limit of 2 lets two such rounds pass and trips on the third.
std::string failed_resolution(const RoundAccount& a, std::uint64_t round,
                              const AutomationGoalRuleConfig& rules) {
  if (a.consecutive_failures >= rules.max_consecutive_failures) return "max_failures_exceeded";
  if (a.no_progress_rounds > rules.max_no_progress_rounds) return "no_progress_exceeded";
  if (round >= rules.max_rounds_per_goal) return "max_rounds_exceeded";
  return "objective_checks_failed";
}

// The first match wins, so a reason naming both "install" and "manual" gives
// external_install_required. The caller must pass lower-case text, and the policy pause texts are
// sorted by these words too.
std::string blocked_resolution(const std::string& lower_reason) {
  if (contains(lower_reason, "credential") || contains(lower_reason, "authentication"))
    return "credentials_required";
  if (contains(lower_reason, "install") || contains(lower_reason, "dependency"))
    return "external_install_required";
  if (contains(lower_reason, "destructive")) return "destructive_command_blocked";
  if (contains(lower_reason, "push")) return "git_push_blocked";
  if (contains(lower_reason, "manual")) return "manual_pause_requested";
  return "judge_requested_pause";
}

void set_words(AutomationGoal& goal, std::string lifecycle, std::string outcome, std::string attention,
               std::string resolution, std::string status) {
  goal.lifecycle_status = std::move(lifecycle);
  goal.outcome_status = std::move(outcome);
  goal.attention_status = std::move(attention);
  goal.resolution_code = std::move(resolution);
  goal.status = std::move(status);
}

}  // namespace

RoundAccount account_round(const AutomationGoal& snapshot, std::uint64_t round,
                           const GoalRoundOutcome& outcome, const AutomationValidationResponse& verdict,
                           RoundInterruption interruption) {
  RoundAccount a;
  a.reason = verdict.reason;
  const bool failed = verdict.decision == "fail_with_feedback";
  // From a count of 2, a pass gives 0, a failure gives 3, and a blocked round leaves 2.
  a.consecutive_failures = verdict.decision == "pass" ? 0
                           : failed                   ? snapshot.consecutive_failure_count + 1
                                                      : snapshot.consecutive_failure_count;
  // Progress clears this counter even if the round failed, so repeated failures that still move
  // forward raise only the failure count.
  a.no_progress_rounds = verdict.made_progress || verdict.expected_outcome_met ? 0
                         : failed ? snapshot.no_progress_rounds + 1
                                  : snapshot.no_progress_rounds;
  a.relevant_files = snapshot.relevant_files;
  // Files of earlier rounds stay in front and a listed path is not added again: a.txt and b.txt,
  // followed by changes to b.txt and c.txt, give three entries.
  for (const auto& path : outcome.changed_files)
    if (std::find(a.relevant_files.begin(), a.relevant_files.end(), path) == a.relevant_files.end())
      a.relevant_files.push_back(path);

  a.action = verdict.decision == "pass" ? "pass" : verdict.decision == "blocked" ? "blocked" : "continue";
  // A cancel overrides even a pass. The counters and files worked out above are still returned,
  // since write_round_to_goal stores them.
  if (interruption == RoundInterruption::Cancelled) {
    a.action = "cancelled";
    return a;
  }
  // A user's pause replaces only "continue"; a goal that passed or was blocked by its verdict
  // keeps that action and reason. It also comes before the limits, so a pause in the last allowed
  // round blocks the goal and does not fail it.
  if (a.action == "continue" && interruption == RoundInterruption::Paused) {
    a.action = "blocked";
    a.reason = kUserPauseText;
  }
  if (a.action != "continue") return a;
  const AutomationGoalRuleConfig& rules = snapshot.rule_config;
  // The limits apply only to a round that would continue. The round budget is tested first: with a
  // budget of 5, round 5 is the last one, and the budget text is used even if another limit is
  // reached too.
  if (round >= rules.max_rounds_per_goal) {
    a.stop_text = "Stopped because the goal hit the maximum unattended round budget.";
  } else if (a.consecutive_failures >= rules.max_consecutive_failures) {
    a.stop_text = "Stopped because the goal hit the consecutive failure limit.";
  } else if (a.no_progress_rounds > rules.max_no_progress_rounds) {
    a.stop_text = "Stopped because repeated rounds did not show meaningful progress.";
  }
  if (a.stop_text) {
    a.action = "fail";
    a.reason = *a.stop_text;
  }
  return a;
}

std::optional<std::string> next_round_instruction(const std::optional<std::string>& current,
                                                  std::uint64_t round,
                                                  const AutomationValidationResult& result) {
  std::string message =
      "Round " + std::to_string(round) + " validation failed.\nReason: " +
      trimmed_option_or_default(result.reason, "The expected outcome is not fully met yet.");
  auto bullets = [](const std::vector<std::string>& items) {
    std::vector<std::string> lines;
    for (const auto& item : items) lines.push_back("- " + item);
    return join_texts(lines, "\n");
  };
  if (!result.missing_checks.empty()) message += "\nRemaining gaps:\n" + bullets(result.missing_checks);
  const std::string feedback = trim_unicode_whitespace(result.feedback.value_or(""));
  // Concrete steps take the place of the feedback, which is used only when there are none.
  if (!result.verification_steps.empty()) {
    message += "\nVerify next:\n" + bullets(result.verification_steps);
  } else if (!feedback.empty()) {
    message += "\nFix next:\n" + feedback;
  }
  const std::string kept = trim_unicode_whitespace(current.value_or(""));
  // Messages add up over failing rounds, oldest first with a blank line between them, until a
  // round ends otherwise and write_round_to_goal clears the text. The comparison below keeps a
  // message from being added to an identical text.
  if (kept.empty()) return message;
  if (kept == message) return kept;
  return kept + "\n\n" + message;
}

void write_round_to_goal(AutomationGoal& goal, const RoundAccount& account, std::uint64_t round,
                         const GoalRoundOutcome& outcome, const AutomationValidationResponse& verdict,
                         const AutomationValidationResult& result, const std::string& now) {
  const std::string& action = account.action;
  goal.round_count = round;
  goal.last_owner_cli = outcome.cli_id;
  goal.result_summary = outcome.summary;
  goal.latest_progress_summary = verdict.evidence_summary;
  goal.relevant_files = account.relevant_files;
  goal.last_exit_code = outcome.exit_code;
  if (action == "continue" && result.decision == "fail_with_feedback") {
    goal.next_instruction = next_round_instruction(goal.next_instruction, round, result);
  } else {
    goal.next_instruction.reset();
  }
  // A round whose CLI never answered says so first, before the judge's words.
  AutomationValidationResult shown = result;
  if (outcome.cli_failure && !records::is_blank(*outcome.cli_failure))
    shown.reason = *outcome.cli_failure + (shown.reason ? "\n" + *shown.reason : "");
  // Built from result and not from shown, because the CLI failure is put in front separately on
  // the next line.
  std::string summary = format_validation_message(result);
  // The reasons differ only if the failure text was added above, so cli_failure surely holds a
  // value here.
  if (shown.reason != result.reason) summary = *outcome.cli_failure + "\n" + summary;
  // Left out when the validation reason already is the stop text, so the summary does not repeat
  // it.
  if (action == "fail" && account.stop_text && result.reason != account.stop_text)
    summary += "\n" + *account.stop_text;
  goal.status_summary = summary;

  AutomationObjectiveSignals& signals = goal.objective_signals;
  signals.policy_blocks =
      action == "blocked" ? std::vector<std::string>{account.reason} : std::vector<std::string>{};
  signals.exit_code = outcome.exit_code;
  // Counts the files of the goal's rounds so far, not just of this one.
  signals.files_changed = account.relevant_files.size();
  signals.checks_passed = verdict.decision == "pass";
  // Not the opposite of checks_passed: a pass with exit code 1 sets both. A missing exit code does
  // not count as a failure.
  signals.checks_failed =
      verdict.decision == "fail_with_feedback" || (outcome.exit_code && *outcome.exit_code != 0);
  signals.artifacts_produced = signals.files_changed > 0;
  goal.judge_assessment = AutomationJudgeAssessment{.made_progress = verdict.made_progress,
                                                    .expected_outcome_met = verdict.expected_outcome_met,
                                                    .suggested_decision = verdict.decision,
                                                    .reason = verdict.reason};
  goal.validation_result = shown;
  goal.consecutive_failure_count = account.consecutive_failures;
  goal.no_progress_rounds = account.no_progress_rounds;
  goal.updated_at = now;
  if (!goal.started_at) goal.started_at = now;
  if (action == "cancelled") return;  // the command's words and times stay
  goal.completed_at = action == "continue" ? std::nullopt : std::optional<std::string>(now);
  goal.requires_attention_reason =
      action == "blocked" ? std::optional<std::string>(account.reason) : std::nullopt;

  if (action == "pass") {
    set_words(goal, "finished", "success", "none", "objective_checks_passed", "completed");
  } else if (action == "fail") {
    set_words(goal, "finished", "failed", "none", failed_resolution(account, round, goal.rule_config),
              "failed");
  } else if (action == "blocked") {
    // The resolution and the need for a human are picked separately: "needs human approval before
    // push" gives git_push_blocked together with waiting_human.
    const std::string lower = ascii_lower(account.reason);
    const std::string resolution = blocked_resolution(lower);
    const bool human =
        resolution == "manual_pause_requested" || contains(lower, "human") || contains(lower, "manual");
    // A missing exit code does not equal 0, so it rules out "partial".
    const bool partial = verdict.expected_outcome_met && outcome.exit_code == 0;
    set_words(goal, "stopped", partial ? "partial" : "unknown", human ? "waiting_human" : "blocked_by_policy",
              resolution, "paused");
  } else {
    // The goal runs on, so the outcome word tells only how far this round came.
    set_words(goal, "running",
              verdict.expected_outcome_met ? "success"
              : verdict.made_progress      ? "partial"
                                           : "unknown",
              "none", "validation_failed", "running");
  }
  sync_goal_status(goal);
}

void write_round_to_run(AutomationRun& run, const AutomationGoal& goal, const RoundAccount& account,
                        std::uint64_t round, const std::string& now) {
  run.updated_at = now;
  run.objective_signals = goal.objective_signals;
  run.judge_assessment = goal.judge_assessment;
  run.validation_result = goal.validation_result;
  if (account.action == "cancelled") return;  // the run keeps the cancel's words and summary
  run.status_summary = goal.status_summary;
  run.summary = goal.status_summary;
  // These defaults serve the "continue" action, which has no branch below.
  std::string level = "info";
  std::string title = "Round " + std::to_string(round) + " validation failed";
  if (account.action == "pass") {
    level = "success";
    title = "Goal accepted";
  } else if (account.action == "blocked") {
    level = "warning";
    title = "Goal blocked";
  } else if (account.action == "fail") {
    level = "error";
    title = "Goal failed";
  }
  push_automation_event(run, goal.id, level, title, goal.status_summary.value_or(account.reason));
}

}  // namespace quarrow::automation
