// What a judged round does to its goal: the action, the stop rules and their
// texts and codes, a pause asked for during the round, the signals and the
// next round's instruction.

#include <gtest/gtest.h>

#include "automation/internal/round_accounting.hpp"
#include "automation/policy_pause.hpp"
#include "store_fixtures.hpp"

namespace {

namespace qa = quarrow::automation;
using quarrow_test::stored_run;

// A verdict that asks for another round. Only the progress flag varies, so a case can push the
// failure count up while the no-progress count stays put: failed(true) counts as a failure with
// progress, failed(false) feeds both rules.
qa::AutomationValidationResponse failed(bool progress) {
  return {.decision = "fail_with_feedback",
          .reason = "not yet",
          .evidence_summary = "e",
          .made_progress = progress};
}
const qa::AutomationValidationResponse kPass{.decision = "pass",
                                             .reason = "ok",
                                             .evidence_summary = "e",
                                             .made_progress = true,
                                             .expected_outcome_met = true};

// Written in the order rounds, failures, no progress, so {3, 5, 1} reads as a budget of 3 rounds,
// 5 consecutive failures and 1 tolerated round without progress.
struct Limits {
  std::uint64_t rounds, failures, no_progress;
};

// The goal as the last played round left it, with that round's number and action. With no verdicts
// the action stays empty and the round count is 0.
struct Played {
  std::uint64_t rounds = 0;
  qa::AutomationGoal goal;
  std::string action;
};

// Plays the verdicts in order until one ends the goal.
Played play(Limits limits, const std::vector<qa::AutomationValidationResponse>& verdicts,
            qa::RoundInterruption last_interruption = qa::RoundInterruption::None) {
  Played p;
  // The limits go straight into the goal's rule config without passing the normaliser, so a case
  // gets exactly the numbers it names.
  p.goal = stored_run("running", "running").goals[0];
  p.goal.rule_config.max_rounds_per_goal = limits.rounds;
  p.goal.rule_config.max_consecutive_failures = limits.failures;
  p.goal.rule_config.max_no_progress_rounds = limits.no_progress;
  qa::GoalRoundOutcome outcome{.cli_id = "claude", .summary = "s", .exit_code = 0};
  for (std::size_t i = 0; i < verdicts.size(); ++i) {
    // The round number comes from the goal itself, so the loop depends on write_round_to_goal
    // storing the new count before the next pass.
    const std::uint64_t round = p.goal.round_count + 1;
    // The interruption applies to the last verdict alone; the rounds before it are played as
    // undisturbed.
    auto interruption = i + 1 == verdicts.size() ? last_interruption : qa::RoundInterruption::None;
    // The accounting reads the goal as the previous round left it, and only then is the result
    // written back. Swapping the two calls would judge the round against counts that already
    // include it.
    auto account = qa::account_round(p.goal, round, outcome, verdicts[i], interruption);
    qa::write_round_to_goal(p.goal, account, round, outcome, verdicts[i],
                            {.decision = verdicts[i].decision, .reason = verdicts[i].reason}, "now");
    p.rounds = round;
    p.action = account.action;
    // Verdicts after the ending round are never played. If the list runs out first, the action is
    // still "continue", which is how a test tells a stopped goal from one that merely ran out of
    // verdicts.
    if (account.action != "continue") break;
  }
  return p;
}

TEST(RoundAccounting, LimitsStopTheGoalWithTheirTextAndCode) {
  struct Case {
    const char* name;
    Limits limits;
    std::vector<qa::AutomationValidationResponse> verdicts;
    // The round that must end the goal. A rule that fires too early leaves a smaller number here;
    // one that fires too late leaves the action at "continue".
    std::uint64_t rounds;
    // The text is matched as a part of the status summary, the code as a whole. They are separate
    // columns because they can name different rules for the same round.
    const char* text;
    const char* code;
  } cases[] = {
      {"round budget",
       {3, 5, 1},
       {failed(true), failed(true), failed(true)},
       3,
       "maximum unattended round budget",
       "max_rounds_exceeded"},
      {"consecutive failures",
       {3, 2, 1},
       {failed(true), failed(true)},
       2,
       "consecutive failure limit",
       "max_failures_exceeded"},
      {"both at once: the text names the budget",
       {3, 3, 5},
       {failed(true), failed(true), failed(true)},
       3,
       "maximum unattended round budget",
       "max_failures_exceeded"},
      {"no progress twice",
       {8, 5, 1},
       {failed(false), failed(false)},
       2,
       "did not show meaningful progress",
       "no_progress_exceeded"},
      {"no progress allowed none",
       {8, 5, 0},
       {failed(false)},
       1,
       "did not show meaningful progress",
       "no_progress_exceeded"},
      {"default limits, no progress",
       {3, 2, 1},
       {failed(false), failed(false)},
       2,
       "consecutive failure limit",
       "max_failures_exceeded"},
  };
  // The round and failure limits stop a goal when reached: with {3, 2, 1}, the second failure ends
  // it. The no-progress limit must be passed: with 1, the first idle round is tolerated and the
  // second stops, while 0 stops at the first. Under {3, 3, 5} the third failure reaches two
  // limits, and the text names the budget while the code names the failures. Under {3, 2, 1} two
  // idle failures meet both the failure and the no-progress rule, and the failure rule wins.
  for (const Case& c : cases) {
    Played p = play(c.limits, c.verdicts);
    EXPECT_EQ(p.action, "fail") << c.name;
    EXPECT_EQ(p.rounds, c.rounds) << c.name;
    // A missing summary becomes an empty string, so it shows up as a failed search and not as an
    // access to an empty optional.
    EXPECT_NE(p.goal.status_summary.value_or("").find(c.text), std::string::npos) << c.name;
    EXPECT_EQ(p.goal.resolution_code, c.code) << c.name;
    EXPECT_EQ(p.goal.status, "failed") << c.name;
    // play passes "now" as the time, so this shows that the completion time is the one handed in.
    EXPECT_EQ(p.goal.completed_at, "now") << c.name;
  }
}

// A round whose CLI never answered leads its headlines with the CLI's words,
// before the judge's reason and a stop rule's text; the judge's text stays after.
TEST(RoundAccounting, ARoundWhoseCliFailedSaysSoFirst) {
  qa::AutomationGoal goal = stored_run("running", "running").goals[0];
  // A budget of one makes this single failed round trip a stop rule as well, so the summary has to
  // combine the CLI's words with the rule's text.
  goal.rule_config.max_rounds_per_goal = 1;
  qa::GoalRoundOutcome outcome{.cli_id = "codex", .summary = "s", .exit_code = 1};
  outcome.cli_failure = "codex CLI not found";
  const qa::AutomationValidationResponse verdict{.decision = "fail_with_feedback",
                                                 .reason = "本轮执行本身已经失败"};
  auto account = qa::account_round(goal, 1, outcome, verdict, qa::RoundInterruption::None);
  qa::write_round_to_goal(goal, account, 1, outcome, verdict,
                          {.decision = verdict.decision, .reason = verdict.reason}, "now");
  EXPECT_EQ(account.action, "fail");
  // Searching backwards from position 0 can only match at the very start, so this is a starts-with
  // test. The newline is part of it: the CLI's words stand on a line of their own.
  EXPECT_EQ(goal.status_summary.value_or("").rfind("codex CLI not found\n", 0), 0u) << *goal.status_summary;
  EXPECT_NE(goal.status_summary->find("maximum unattended round budget"), std::string::npos);
  EXPECT_EQ(goal.validation_result.reason, "codex CLI not found\n本轮执行本身已经失败");
  // Said once in the summary: the reason line keeps only the judge's words.
  const std::string& summary = *goal.status_summary;
  // Starting at index 1 skips the match at the front, so any hit would be a second copy.
  EXPECT_EQ(summary.find("codex CLI not found", 1), std::string::npos) << summary;
}

TEST(RoundAccounting, APassAfterFailuresResetsTheCount) {
  // Two failures bring the count to 2, one short of the limit of 3, so the third round is still
  // played. The pass clears the consecutive count but not the round count.
  Played p = play({5, 3, 5}, {failed(true), failed(true), kPass});
  EXPECT_EQ(p.action, "pass");
  EXPECT_EQ(p.goal.consecutive_failure_count, 0u);
  EXPECT_EQ(p.goal.round_count, 3u);
  // Joining the three status fields lets one comparison show all of them when they disagree.
  EXPECT_EQ(p.goal.lifecycle_status + "/" + p.goal.outcome_status + "/" + p.goal.status,
            "finished/success/completed");
  EXPECT_FALSE(p.goal.next_instruction);
}

TEST(RoundAccounting, APauseDuringAFailedRoundStopsTheGoalForAPerson) {
  // One failure with progress is within all three limits and would otherwise continue, so the
  // blocked result can only come from the pause.
  Played p = play({3, 2, 1}, {failed(true)}, qa::RoundInterruption::Paused);
  EXPECT_EQ(p.action, "blocked");
  EXPECT_EQ(p.goal.status, "paused");
  EXPECT_EQ(p.goal.attention_status, "blocked_by_policy");
  EXPECT_EQ(p.goal.resolution_code, "judge_requested_pause");
  EXPECT_EQ(p.goal.requires_attention_reason, qa::kUserPauseText);
  EXPECT_EQ(p.goal.objective_signals.policy_blocks, std::vector<std::string>{qa::kUserPauseText});
  // A cancel keeps the words the command wrote.
  qa::AutomationGoal cancelled = stored_run("cancelled", "cancelled").goals[0];
  qa::GoalRoundOutcome outcome{.cli_id = "codex", .exit_code = 0};
  auto account = qa::account_round(cancelled, 1, outcome, failed(true), qa::RoundInterruption::Cancelled);
  // The goal is already cancelled when the round is written. The failed verdict must not replace
  // that status, yet the round still counts.
  qa::write_round_to_goal(cancelled, account, 1, outcome, failed(true), {}, "now");
  EXPECT_EQ(cancelled.status, "cancelled");
  EXPECT_EQ(cancelled.round_count, 1u);
}

TEST(RoundAccounting, PolicyPausesMapToTheirCodes) {
  struct Case {
    // Used as both the content and the raw output of the round.
    const char* output;
    const char* command;
    const char* code;
  } cases[] = {
      {"authentication required", "", "credentials_required"},
      {"login required", "", "judge_requested_pause"},
      {"", "npm install left-pad", "external_install_required"},
      {"", "rm -rf build", "destructive_command_blocked"},
      {"", "git push origin main", "git_push_blocked"},
      {"which approach do you want", "", "judge_requested_pause"},
  };
  for (const Case& c : cases) {
    qa::AutomationGoal goal = stored_run("running", "running").goals[0];
    // With auto-selection allowed, the "which approach do you want" row would not pause at all, as
    // the question matters only when a person has to choose.
    goal.rule_config.allow_auto_select_strategy = false;
    qa::GoalRoundOutcome outcome{.cli_id = "codex", .content = c.output, .output = c.output, .exit_code = 0};
    // An empty command string adds no block, so the output rows are matched by their text alone.
    if (*c.command) outcome.blocks = {quarrow::chat::ChatMessageBlock::Command{.command = c.command}};
    // The steps a paused round takes: the scan finds the pause text, that text becomes a blocked
    // verdict, and the verdict goes through the same accounting as a judge's.
    auto pause = qa::scan_round_for_policy_pause(outcome, goal.rule_config);
    ASSERT_TRUE(pause) << c.output << c.command;
    auto verdict = qa::policy_pause_verdict(*pause, outcome);
    auto account = qa::account_round(goal, 1, outcome, verdict, qa::RoundInterruption::None);
    qa::write_round_to_goal(goal, account, 1, outcome, verdict, {}, "now");
    // Two credential phrases get different codes here: "authentication required" has the specific
    // one, while "login required" falls back to the general pause code.
    EXPECT_EQ(goal.resolution_code, c.code) << c.output;
    EXPECT_EQ(goal.attention_status, "blocked_by_policy") << c.output;
  }
}

TEST(RoundAccounting, SignalsAndTheNextInstruction) {
  qa::AutomationGoal goal = stored_run("running", "running").goals[0];
  goal.rule_config.max_rounds_per_goal = 5;
  // The exit code of 2 contradicts the passing verdict on purpose, and one of the two changed
  // files is already listed on the goal.
  qa::GoalRoundOutcome outcome{.cli_id = "codex", .changed_files = {"b", "a"}, .exit_code = 2};
  goal.relevant_files = {"a"};
  auto account = qa::account_round(goal, 1, outcome, kPass, qa::RoundInterruption::None);
  qa::write_round_to_goal(goal, account, 1, outcome, kPass, {.decision = "pass"}, "now");
  // The two check signals are not opposites. A pass together with a non-zero exit code sets both,
  // so code reading one must not infer the other.
  EXPECT_TRUE(goal.objective_signals.checks_passed);
  EXPECT_TRUE(goal.objective_signals.checks_failed);
  // The file already known is not listed twice.
  EXPECT_EQ(goal.relevant_files, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(goal.objective_signals.files_changed, 2u);

  // The steps carry feedback as well as gaps and checks, which shows which of them reaches the
  // instruction.
  const qa::AutomationValidationResult steps{.decision = "fail_with_feedback",
                                             .reason = " r ",
                                             .feedback = "fix",
                                             .missing_checks = {"m"},
                                             .verification_steps = {"v"}};
  const auto first = qa::next_round_instruction(std::nullopt, 1, steps);
  // The reason is trimmed, and the feedback "fix" is left out because concrete gaps and checks are
  // given.
  EXPECT_EQ(first, "Round 1 validation failed.\nReason: r\nRemaining gaps:\n- m\nVerify next:\n- v");
  // The earlier instruction is kept whole and the new round is added after a blank line, so the
  // text grows with each failure. With no reason a stock sentence stands in, and with no gaps or
  // checks the trimmed feedback is used.
  EXPECT_EQ(qa::next_round_instruction(first, 2, {.decision = "fail_with_feedback", .feedback = " fix "}),
            *first +
                "\n\nRound 2 validation failed.\nReason: The expected outcome is not fully met yet.\nFix "
                "next:\nfix");
}

}  // namespace
