#pragma once
// After a judged round: the round action ("pass", "continue", "blocked",
// "fail"), the counters against the goal's limits, a pause or cancel asked for
// while the round ran, and what the round writes into its goal and run.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "automation/internal/evidence.hpp"
#include "automation/internal/goal_round_outcome.hpp"
#include "automation/internal/runs.hpp"
#include "automation/validation_response.hpp"

namespace quarrow::automation {

inline constexpr const char* kUserPauseText = "批次已手动暂停，当前轮次结束后停止继续。";

// What a command did to the run or the goal while the round ran.
enum class RoundInterruption { None, Paused, Cancelled };

struct RoundAccount {
  std::string action;  // "pass", "continue", "blocked", "fail"; "cancelled" keeps the words a command wrote
  std::string reason;  // the verdict's reason, or the pause or stop text that replaced it
  std::optional<std::string> stop_text;
  std::uint64_t consecutive_failures = 0;
  std::uint64_t no_progress_rounds = 0;
  std::vector<std::string> relevant_files;
};

// Steps without a lock: counters, merged files, the action and the limits.
RoundAccount account_round(const AutomationGoal& snapshot, std::uint64_t round,
                           const GoalRoundOutcome& outcome, const AutomationValidationResponse& verdict,
                           RoundInterruption interruption);

// The next round's instruction after a failed round.
std::optional<std::string> next_round_instruction(const std::optional<std::string>& current,
                                                  std::uint64_t round,
                                                  const AutomationValidationResult& result);

// The round's fields and words on the goal; `now` stamps it.
void write_round_to_goal(AutomationGoal& goal, const RoundAccount& account, std::uint64_t round,
                         const GoalRoundOutcome& outcome, const AutomationValidationResponse& verdict,
                         const AutomationValidationResult& result, const std::string& now);

// The goal's evidence and summary on the run, and the round's event.
void write_round_to_run(AutomationRun& run, const AutomationGoal& goal, const RoundAccount& account,
                        std::uint64_t round, const std::string& now);

}  // namespace quarrow::automation
