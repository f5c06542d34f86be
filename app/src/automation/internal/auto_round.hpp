#pragma once
// A goal round in the "auto" mode: Claude plans the round prompt into steps,
// each step runs as one turn of its owner CLI under the round's time limit,
// and Claude writes the answer from the step results. Writes no store; every
// failure ends up inside the returned outcome.

#include <cstdint>
#include <string>

#include "automation/internal/goal_round_outcome.hpp"
#include "automation/internal/runs.hpp"
#include "automation/run_context.hpp"
#include "process/workspace_target.hpp"
#include "records/app_state_records.hpp"

namespace quarrow::automation {

// Orchestration runs on this machine only: on a workspace elsewhere the round
// fails saying so before any CLI starts.
GoalRoundOutcome run_auto_orchestration_steps(const RunEngineContext& context,
                                              const records::AppStateDto& snapshot,
                                              const process::RunTarget& target, const AutomationRun& run,
                                              const AutomationGoal& goal, const std::string& round_prompt,
                                              std::uint64_t time_limit_ms);

}  // namespace quarrow::automation
