// Who owns a goal round and the prompt it is sent.

#include "automation/goal_owner.hpp"

#include <gtest/gtest.h>

#include "store_fixtures.hpp"

namespace {

namespace qa = quarrow::automation;

// Each row is looked up as plain text inside the title and goal, not as whole words, so "Build"
// goes to gemini through the letters "ui" in its middle. A new keyword can therefore catch words
// that merely contain it. Rows where nothing matches, including the empty one, end at codex.
TEST(GoalOwner, PickedFromTheGoalsWords) {
  struct Case {
    const char* title;
    const char* goal;
    const char* cli;
  } cases[] = {
      {"Build the API", "", "gemini"},  // build holds "ui"
      {"Review the UI layout", "", "gemini"},
      {"Fix", "redesign the settings page", "gemini"},
      {"Analyse why the cache misses", "", "claude"},
      {"ANALYZE the logs", "", "claude"},
      {"Sort it out", "be reasonable", "claude"},
      {"整理日志", "清理临时文件", "codex"},
      {"", "", "codex"},
      {"Ｕｉ", "", "codex"},  // only ASCII letters are lower-cased
      {"u", "i", "codex"},    // title and goal are joined by a line feed
  };
  // Title and goal are both printed on a failure, since the loop reports the same source line for
  // each row.
  for (const Case& c : cases) {
    qa::AutomationGoal goal;
    goal.title = c.title;
    goal.goal = c.goal;
    EXPECT_EQ(qa::pick_goal_owner_cli(goal), c.cli) << c.title << " / " << c.goal;
  }
}

// An empty name and a missing one differ. Only std::nullopt turns to the fallback, so nullopt with
// " Gemini\n" gives gemini, while "" with claude gives codex. A name that is present but not
// known, such as "gpt", also gives codex and not the fallback. Case and surrounding white space
// don't count in either argument.
TEST(GoalOwner, ResolvedFromANameWithCodexAsTheFallback) {
  struct Case {
    std::optional<std::string> preferred;
    const char* fallback;
    const char* cli;
  } cases[] = {
      {" Claude ", "codex", "claude"},  {"GEMINI", "codex", "gemini"}, {"auto", "claude", "codex"},
      {"gpt", "claude", "codex"},       {"", "claude", "codex"},       {std::nullopt, " Gemini\n", "gemini"},
      {std::nullopt, "codex", "codex"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(qa::resolve_goal_owner_cli(c.preferred, c.fallback), c.cli) << c.preferred.value_or("(none)");
}

// The padding around the project name and the profile lets the prompt tests see where text is
// trimmed. The parameters go in as target, count, tags and come out as count, tags, target, so the
// prompt's order is that of the keys.
qa::AutomationRun run_of_own() {
  qa::AutomationRun run = quarrow_test::stored_run("running");
  run.project_name = "  Billing  ";
  run.permission_profile = " read-only ";
  run.parameter_values = {{"target", "prod"}, {"count", 2}, {"tags", {"a", "b"}}};
  return run;
}

// The full text is compared, so a changed blank line or an added line feed at the end fails here.
// Only the ends of the goal are trimmed; the line break inside "Release 2.0\nwith notes" stays.
TEST(GoalRoundPrompt, ARunOfItsOwnWithAllSwitchesOff) {
  qa::AutomationRun run = run_of_own();
  qa::AutomationGoal goal = run.goals[0];
  goal.title = " Ship it ";
  goal.goal = "  Release 2.0\nwith notes ";
  goal.expected_outcome = " Tagged ";
  // The three switches that are off select the "stop and explain", "Do not modify files" and "Do
  // not run validation commands" lines of the contract. The limit of 3 supplies the second number
  // in "Round: 2 of 3".
  qa::AutomationGoalRuleConfig rules;
  rules.allow_auto_select_strategy = false;
  rules.allow_safe_workspace_edits = false;
  rules.allow_safe_checks = false;
  rules.max_rounds_per_goal = 3;

  EXPECT_EQ(
      qa::build_goal_round_prompt(run, goal, rules, "codex", 2, std::nullopt, std::nullopt),
      "You are executing an unattended automation goal inside Quarrow.\n"
      "Project: Billing\n"
      "Automation job: Billing\n"
      "Goal title: Ship it\n"
      "\n"
      "Round: 2 of 3\n"
      "Current owner CLI: codex\n"
      "\n"
      "Permission profile: read-only\n"
      "\n"
      "Run parameters:\n"
      "- count: 2\n"
      "- tags: [\"a\",\"b\"]\n"
      "- target: prod\n"
      "\n"
      "Primary goal:\n"
      "Release 2.0\nwith notes\n"
      "\n"
      "Expected outcome:\n"
      "Tagged\n"
      "\n"
      "Prior progress summary:\n"
      "No prior progress has been recorded yet.\n"
      "\n"
      "Current step instruction:\n"
      "Drive the goal toward the expected outcome using the best available path.\n"
      "\n"
      "Autonomy contract:\n"
      "- Work end-to-end without asking the user for routine confirmation.\n"
      "- If multiple approaches exist and the choice is material, stop and explain the decision point.\n"
      "- Do not modify files. Stay in planning and diagnostics mode.\n"
      "- Do not run validation commands unless they are essential to explain a blocker.\n"
      "- Avoid destructive actions or anything that would reasonably need human approval.\n"
      "- If blocked by a real external dependency, missing credential, or risky operation, state that "
      "clearly.\n"
      "- Finish with a concise summary of what changed, what was verified, and any residual risk.");
}

// Setting workflow_run_id removes the round line, which a run of its own has. The job name
// replaces the project name in the job line and keeps its spaces, unlike the trimmed project name.
TEST(GoalRoundPrompt, AWorkflowChildWithAJobAndEmptyProgress) {
  qa::AutomationRun run = run_of_own();
  run.workflow_run_id = "wf-run-1";
  run.job_name = " Nightly ";
  run.parameter_values = qa::AutomationParameterValues::object();
  qa::AutomationGoal goal = run.goals[0];
  goal.title = "T";
  const std::string prompt = qa::build_goal_round_prompt(run, goal, qa::AutomationGoalRuleConfig{}, "claude",
                                                         1, "", "Run the linter");

  EXPECT_NE(prompt.find("Automation job:  Nightly \nGoal title: T\n\nCurrent owner CLI: claude\n"),
            std::string::npos)
      << prompt;
  EXPECT_EQ(prompt.find("Round:"), std::string::npos);
  EXPECT_NE(prompt.find("Run parameters:\nNo run parameters were provided.\n\n"), std::string::npos);
  // Progress given as "" is printed as it is and leaves an empty line, whereas std::nullopt in the
  // test above brings the "No prior progress" sentence. The step instruction replaces the default
  // one in the same way.
  EXPECT_NE(prompt.find("Prior progress summary:\n\n\nCurrent step instruction:\nRun the linter\n\n"),
            std::string::npos);
  // A default rule config has the three allow switches on, so this is the opposite wording of the
  // contract checked above.
  EXPECT_NE(
      prompt.find("- If multiple reasonable approaches exist, choose one and continue without asking.\n"
                  "- You may edit files inside the workspace when needed.\n"
                  "- You may run safe validation commands such as tests, build, lint, and typecheck.\n"),
      std::string::npos);
  EXPECT_FALSE(prompt.ends_with("\n"));
}

}  // namespace
