#pragma once
// One goal round: the round prompt to the goal's owner CLI in the goal's own
// tab (a prompt message, then the reply streamed into an assistant message and
// finalised), the workspace's git changes around the turn, and the outcome
// the engine scans and judges. Every failure is folded into the outcome.

#include <cstdint>
#include <optional>
#include <string>

#include "automation/internal/goal_round_outcome.hpp"
#include "automation/internal/runs.hpp"
#include "automation/run_context.hpp"

namespace quarrow::automation {

struct GoalRoundInput {
  const AutomationRun& run;
  const AutomationGoal& goal;
  std::string owner_cli;  // "codex", "claude" or "gemini"
  std::uint64_t round = 1;
  std::optional<std::string> progress;
  std::optional<std::string> instruction;
};

GoalRoundOutcome run_automation_goal_round(const RunEngineContext& context, const GoalRoundInput& input);

}  // namespace quarrow::automation
