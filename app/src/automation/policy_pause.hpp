#pragma once
// The check after every goal round, before any judging: what the round printed
// and the commands it ran, against fixed patterns gated by the goal's pause
// switches. A hit pauses the run for a person with a "blocked" verdict.

#include <optional>
#include <string>
#include <string_view>

#include "automation/goal_round_outcome.hpp"
#include "automation/rule_profile.hpp"
#include "automation/validation_response.hpp"

namespace quarrow::automation {

// The pause text of the first hit, in the fixed order credentials, external
// installs, destructive commands, git push, decision point; none without one.
std::optional<std::string> scan_round_for_policy_pause(const GoalRoundOutcome& outcome,
                                                       const AutomationGoalRuleConfig& rule_config);

// The pause text of the first enabled command switch (external installs,
// destructive commands, git push) whose patterns the command holds, as the
// scan tries them; none without one. The engine answers a round's command
// requests with it while the round runs.
std::optional<std::string> command_policy_pause(std::string_view command,
                                                const AutomationGoalRuleConfig& rule_config);

// The round's verdict when it pauses: "blocked" with the pause text as reason.
AutomationValidationResponse policy_pause_verdict(const std::string& pause_text,
                                                  const GoalRoundOutcome& outcome);

}  // namespace quarrow::automation
