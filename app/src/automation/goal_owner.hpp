#pragma once
// Who works a goal round and what it is told: the owner CLI picked from the
// goal's words or named by a record, and the prompt of one round with its
// fixed autonomy contract. Pure functions of their arguments.

#include <cstdint>
#include <optional>
#include <string>

#include "automation/internal/goals.hpp"
#include "automation/internal/runs.hpp"
#include "automation/rule_profile.hpp"

namespace quarrow::automation {

// "gemini" for interface words, else "claude" for review words, else "codex",
// found as plain substrings of the ASCII-lower-cased title and goal.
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
