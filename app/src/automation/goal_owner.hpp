#pragma once
// Who works a goal round and what it is told: the owner CLI picked from the
// goal's words or named by a record, and the prompt of one round with its
// fixed autonomy contract. Pure functions of their arguments.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "automation/internal/goals.hpp"
#include "automation/internal/runs.hpp"
#include "automation/rule_profile.hpp"

namespace quarrow::automation {

// One row of the owner rule: the CLI that owns a goal whose text holds any of
// the words. The page's stand-in reads the same rows from the contract.
struct GoalOwnerWords {
  std::string_view cli;
  std::span<const std::string_view> words;
};

// The rows in the order they are tried, and the owner when none matches.
std::span<const GoalOwnerWords> goal_owner_rows();
inline constexpr std::string_view kGoalOwnerOtherwise = "codex";

// The first row whose words are plain substrings of the ASCII-lower-cased
// title and goal, else kGoalOwnerOtherwise.
std::string pick_goal_owner_cli(const AutomationGoal& goal);

// The preferred name when present (even empty), else the fallback, as a CLI
// id: "claude", "gemini", or "codex" for anything else.
std::string resolve_goal_owner_cli(const std::optional<std::string>& preferred, const std::string& fallback);

// The prompt of round `round` (the first is 1); a workflow's child run gets no
// round line.
std::string build_goal_round_prompt(const AutomationRun& run, const AutomationGoal& goal,
                                    const AutomationGoalRuleConfig& rule_config, const std::string& owner,
                                    std::uint64_t round, const std::optional<std::string>& prior_progress,
                                    const std::optional<std::string>& instruction);

}  // namespace quarrow::automation
