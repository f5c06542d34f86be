#pragma once
// The check after every goal round, before any judging: what the round printed
// and the commands it ran, against fixed patterns gated by the goal's pause
// switches. A hit pauses the run for a person with a "blocked" verdict.

#include <optional>
#include <string>
#include <string_view>

#include "automation/internal/goal_round_outcome.hpp"
#include "automation/rule_profile.hpp"
#include "automation/validation_response.hpp"

namespace quarrow::automation {

// The pause text of the first hit, in the fixed order credentials, external
// installs, destructive commands, git push, decision point; none without one.
std::optional<std::string> scan_round_for_policy_pause(const GoalRoundOutcome& outcome,
                                                       const AutomationGoalRuleConfig& rule_config);

// The pause text of a permission request the engine refuses while the round
// runs: a command or a file tool that reads a stored credential, then the
// enabled command switches (external installs, destructive commands, git
// push) as the scan tries them; none when no enabled switch guards it.
std::optional<std::string> request_policy_pause(const std::optional<std::string>& command,
                                                const std::optional<std::string>& path,
                                                const AutomationGoalRuleConfig& rule_config);

// The round's verdict when it pauses: "blocked" with the pause text as reason.
AutomationValidationResponse policy_pause_verdict(const std::string& pause_text,
                                                  const GoalRoundOutcome& outcome);

}  // namespace quarrow::automation
