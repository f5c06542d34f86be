/*
 * Chooses which command-line tool works on a goal and writes the prompt it is given for a round.
 * pick_goal_owner_cli guesses from words in the goal, while resolve_goal_owner_cli settles a
 * stated preference against a fallback. build_goal_round_prompt takes the owner as a plain
 * argument, so the choice has to be made before it is called.
 */
#include "automation/goal_owner.hpp"

#include <string_view>

#include "automation/internal/vocabularies.hpp"
#include "automation/parameters.hpp"
#include "platform/ascii_text.hpp"
#include "records/record_helpers.hpp"

namespace quarrow::automation {

namespace {

constexpr std::string_view kInterfaceWords[] = {"ui",      "design",     "layout", "visual",
                                                "spacing", "typography", "css",    "frontend"};
constexpr std::string_view kReviewWords[] = {"review", "analyze",  "analyse",      "why",
                                             "reason", "tradeoff", "architecture", "investigate"};

// Row order is priority: a goal that says "review the layout" matches both rows and goes to the
// first. Words must be lower case, because the goal's text is lowered before the search.
constexpr GoalOwnerWords kOwnerRows[] = {{"gemini", kInterfaceWords}, {"claude", kReviewWords}};

// Matches inside longer words as well, so "css" is found in "scss".
bool holds_any(std::string_view text, std::span<const std::string_view> words) {
  for (std::string_view word : words)
    if (text.find(word) != std::string_view::npos) return true;
  return false;
}

const char* switched(bool on, const char* when_on, const char* when_off) { return on ? when_on : when_off; }

}  // namespace

std::string pick_goal_owner_cli(const AutomationGoal& goal) {
  // The line break keeps a word from forming across the end of the title and the start of the
  // goal.
  const std::string text = ascii_lower(goal.title + "\n" + goal.goal);
  for (const GoalOwnerWords& row : kOwnerRows)
    if (holds_any(text, row.words)) return std::string(row.cli);
  return std::string(kGoalOwnerOtherwise);
}

// The span refers to a static table, so it stays valid for the whole program.
std::span<const GoalOwnerWords> goal_owner_rows() { return kOwnerRows; }

std::string resolve_goal_owner_cli(const std::optional<std::string>& preferred, const std::string& fallback) {
  // The fallback counts only when no preference is given; a preference that is not in the list
  // does not bring it back.
  return vocabulary_word_or(preferred.value_or(fallback), {"claude", "gemini"}, "codex");
}

std::string build_goal_round_prompt(const AutomationRun& run, const AutomationGoal& goal,
                                    const AutomationGoalRuleConfig& rule_config, const std::string& owner,
                                    std::uint64_t round, const std::optional<std::string>& prior_progress,
                                    const std::optional<std::string>& instruction) {
  using records::trim_unicode_whitespace;
  const std::string project = trim_unicode_whitespace(run.project_name);
  std::string parameters;
  for (const auto& [name, value] : run.parameter_values.items()) {
    // The break goes before every entry but the first, leaving none at the end of the block.
    if (!parameters.empty()) parameters += "\n";
    parameters += "- " + name + ": " + parameter_value_text(value);
  }
  if (parameters.empty()) parameters = "No run parameters were provided.";

  std::string p = "You are executing an unattended automation goal inside Quarrow.\n";
  p += "Project: " + project + "\n";
  p += "Automation job: " + run.job_name.value_or(project) + "\n";
  p += "Goal title: " + trim_unicode_whitespace(goal.title) + "\n\n";
  // Runs that belong to a workflow get no round line, so `round` and the round limit do not show
  // in their prompt.
  if (!run.workflow_run_id) {
    p += "Round: " + std::to_string(round) + " of " + std::to_string(rule_config.max_rounds_per_goal) + "\n";
  }
  p += "Current owner CLI: " + owner + "\n\n";
  p += "Permission profile: " + trim_unicode_whitespace(run.permission_profile) + "\n\n";
  p += "Run parameters:\n" + parameters + "\n\n";
  p += "Primary goal:\n" + trim_unicode_whitespace(goal.goal) + "\n\n";
  p += "Expected outcome:\n" + trim_unicode_whitespace(goal.expected_outcome) + "\n\n";
  // The stock sentence replaces only an absent summary; one that is present but empty leaves the
  // section blank. The instruction below works the same way.
  p += "Prior progress summary:\n" + prior_progress.value_or("No prior progress has been recorded yet.") +
       "\n\n";
  p += "Current step instruction:\n" +
       instruction.value_or("Drive the goal toward the expected outcome using the best available path.") +
       "\n\n";
  p += "Autonomy contract:\n";
  p += "- Work end-to-end without asking the user for routine confirmation.\n";
  // Each switch picks between two sentences, so turning one off states the opposite rule instead
  // of dropping the line. The switches change only the wording here; this function enforces
  // nothing itself.
  p += std::string("- ") +
       switched(
           rule_config.allow_auto_select_strategy,
           "If multiple reasonable approaches exist, choose one and continue without asking.",
           "If multiple approaches exist and the choice is material, stop and explain the decision point.") +
       "\n";
  p +=
      std::string("- ") +
      switched(rule_config.allow_safe_workspace_edits, "You may edit files inside the workspace when needed.",
               "Do not modify files. Stay in planning and diagnostics mode.") +
      "\n";
  p += std::string("- ") +
       switched(rule_config.allow_safe_checks,
                "You may run safe validation commands such as tests, build, lint, and typecheck.",
                "Do not run validation commands unless they are essential to explain a blocker.") +
       "\n";
  p += "- Avoid destructive actions or anything that would reasonably need human approval.\n";
  p += "- If blocked by a real external dependency, missing credential, or risky operation, state that "
       "clearly.\n";
  // The last line has no line break, so a caller that appends text must add its own.
  p += "- Finish with a concise summary of what changed, what was verified, and any residual risk.";
  return p;
}

}  // namespace quarrow::automation
