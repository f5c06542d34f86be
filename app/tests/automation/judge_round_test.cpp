// The judge's prompt, the clean-up of a readable verdict and the validation
// message shown in the goal's tab.

#include <gtest/gtest.h>

#include "automation/internal/judge_round.hpp"
#include "store_fixtures.hpp"

namespace {

namespace qa = quarrow::automation;
using quarrow_test::stored_run;
using Strings = std::vector<std::string>;

// The label must fill a whole line with a line break before it, so a label on the very first line
// is not found. The 2 skips the breaks on either side of the label. If the wanted line is the last
// one, find returns npos and substr runs to the end. The fallback text makes a failed comparison
// name the missing label.
std::string line_after(const std::string& text, const std::string& label) {
  const auto at = text.find("\n" + label + "\n");
  if (at == std::string::npos) return "(no " + label + ")";
  const auto from = at + label.size() + 2;
  return text.substr(from, text.find('\n', from) - from);
}

TEST(JudgeRound, ThePromptCarriesTheOutputFlattenedAndCutAtFourThousandCharacters) {
  qa::AutomationRun run = stored_run("running");
  qa::AutomationGoal goal = run.goals[0];
  // The goal is a copy, so this leaves run.goals[0] unchanged; the prompt has to take the rule
  // from the goal passed to it.
  goal.rule_config.allow_safe_checks = false;
  qa::GoalRoundOutcome outcome;
  // This is 4000 characters but 4001 bytes, since é takes two bytes in UTF-8. It must pass uncut,
  // which a limit counted in bytes would not allow.
  outcome.content = std::string(3999, 'x') + "é";
  std::string prompt = qa::build_judge_prompt(run, goal, 2, "claude", outcome);
  EXPECT_EQ(line_after(prompt, "Latest CLI output:"), outcome.content);
  EXPECT_NE(prompt.find("\nExit code: null\n"), std::string::npos);
  EXPECT_NE(prompt.find("\n- safe checks: false\n"), std::string::npos);
  EXPECT_NE(prompt.find("\nCurrent round: 2\n"), std::string::npos);
  EXPECT_NE(prompt.find("same CLI family that executed this round: claude\n"), std::string::npos);
  EXPECT_TRUE(prompt.ends_with("materially advance the goal."));

  // The 4001st character triggers the cut: the first 4000 stay and an ellipsis is added after
  // them, outside the limit. An exit code of -1 is printed as a number, distinct from the null of
  // an unset one.
  outcome.content += "y";
  outcome.exit_code = -1;
  prompt = qa::build_judge_prompt(run, goal, 2, "claude", outcome);
  EXPECT_EQ(line_after(prompt, "Latest CLI output:"), std::string(3999, 'x') + "é\u2026");
  EXPECT_NE(prompt.find("\nExit code: -1\n"), std::string::npos);

  // The ends are trimmed and a line feed becomes a space, but a lone carriage return stays.
  // Without the flattening, line_after would return just "one".
  outcome.content = "  one\ntwo\rthree\n";
  prompt = qa::build_judge_prompt(run, goal, 1, "codex", outcome);
  EXPECT_EQ(line_after(prompt, "Latest CLI output:"), "one two\rthree");
}

// List entries lose their markers, blanks are dropped, and duplicates are matched without regard
// to case with the first spelling kept: "- A", "a", "B", "·C·", "", "b" gives A, B, C. Feedback
// and steps fill in for each other when one is empty. Feedback is split at ；, ; and line breaks to
// make steps, yet is itself just trimmed; steps are joined with line breaks to make feedback. An
// unknown decision becomes fail_with_feedback, so it can't count as a pass.
TEST(JudgeRound, AReadableVerdictIsCleanedUp) {
  struct Case {
    const char* name;
    qa::AutomationValidationResponse in;
    qa::AutomationValidationResponse out;
  } cases[] = {
      {"words and defaults",
       {.decision = " PASS ", .reason = "   ", .evidence_summary = ""},
       {.decision = "pass", .reason = "未提供验收判定理由。", .evidence_summary = "未提供验收依据摘要。"}},
      {"unknown decision",
       {.decision = "maybe", .reason = "r", .evidence_summary = "e"},
       {.decision = "fail_with_feedback", .reason = "r", .evidence_summary = "e"}},
      {"list clean-up",
       {.decision = "fail_with_feedback",
        .reason = "r",
        .evidence_summary = "e",
        .missing_checks = {"- A", "a", "B", "·C·", "", "b"}},
       {.decision = "fail_with_feedback",
        .reason = "r",
        .evidence_summary = "e",
        .missing_checks = {"A", "B", "C"}}},
      {"eight kept",
       {.decision = "pass",
        .reason = "r",
        .evidence_summary = "e",
        .missing_checks = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
       {.decision = "pass",
        .reason = "r",
        .evidence_summary = "e",
        .missing_checks = {"1", "2", "3", "4", "5", "6", "7", "8"}}},
      {"steps from the feedback",
       {.decision = "fail_with_feedback",
        .reason = "r",
        .feedback = " a；b; c\r\n- d ",
        .evidence_summary = "e"},
       {.decision = "fail_with_feedback",
        .reason = "r",
        .feedback = "a；b; c\r\n- d",
        .evidence_summary = "e",
        .verification_steps = {"a", "b", "c", "d"}}},
      {"feedback from the steps",
       {.decision = "fail_with_feedback",
        .reason = "r",
        .feedback = "  ",
        .evidence_summary = "e",
        .verification_steps = {"x", "y"}},
       {.decision = "fail_with_feedback",
        .reason = "r",
        .feedback = "x\ny",
        .evidence_summary = "e",
        .verification_steps = {"x", "y"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(qa::normalize_judge_verdict(c.in), c.out) << c.name;
}

TEST(JudgeRound, TheMessageBodyShowsEachPartOnlyWhenItHasText) {
  // Feedback and steps are both set here, and the expected body shows the steps alone; "write
  // them" must not appear.
  qa::AutomationValidationResult result{.decision = "fail_with_feedback",
                                        .reason = " missing tests ",
                                        .feedback = "write them",
                                        .evidence_summary = "ran ls",
                                        .missing_checks = {"tests"},
                                        .verification_steps = {"run ctest"}};
  EXPECT_EQ(
      qa::validation_message_body(result, " {\"decision\":\"x\"} ", false),
      "验收结论：验收未通过\n\n原因：missing tests\n\n未满足项：\n- tests\n\n下一轮建议：\n- run ctest\n\n"
      "判定依据：\nran ls\n\n验收原始输出：\n{\"decision\":\"x\"}");
  // With no steps the feedback takes their place on the heading's own line, and the empty checks
  // lose their heading. The last argument, now true, changes the heading of the raw output.
  result.verification_steps.clear();
  result.missing_checks.clear();
  EXPECT_EQ(qa::validation_message_body(result, "oops", true),
            "验收结论：验收未通过\n\n原因：missing tests\n\n下一轮建议：write them\n\n判定依据：\nran ls\n\n"
            "验收原始输出（回退模式）：\noops");
  EXPECT_EQ(qa::validation_message_body({.decision = "blocked", .reason = "Paused."}, "", false),
            "验收结论：验收阻塞\n\n原因：Paused.");
  // Blank raw output leaves its section out even in fallback mode, and a result without a decision
  // is shown as awaiting confirmation.
  EXPECT_EQ(qa::validation_message_body({}, "  ", true), "验收结论：验收待确认");
}

TEST(JudgeRound, ListLinesLoseTheirMarkers) {
  // Several markers in a row are removed together, and a carriage return goes with its line. The
  // blank line stays as an empty string, so the result keeps one entry per input line.
  EXPECT_EQ(qa::clean_list_lines(" - a\r\n*• b\n\n· c"), (Strings{"a", "b", "", "c"}));
}

}  // namespace
