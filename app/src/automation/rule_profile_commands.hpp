#pragma once
// The page's rule-profile commands: read and replace the one rule profile, and
// replace the rules of one goal of a stored run.

#include <string>

#include "automation/internal/runs.hpp"
#include "automation/rule_profile.hpp"
#include "platform/expected.hpp"

namespace quarrow::core {
struct AppStore;
}

namespace quarrow::automation {

inline constexpr const char* kGoalRunningRules = "Running goals cannot change rules mid-round.";

Expected<AutomationRuleProfile> get_automation_rule_profile(core::AppStore& store);
// Stored normalised; the file is written after the lock is released.
Expected<AutomationRuleProfile> update_automation_rule_profile(core::AppStore& store,
                                                               AutomationRuleProfile profile);
// The first goal of that id in any run, unless it is running: its limits
// bounded, both times stamped, a "Goal rules updated" event on the run.
// Answers the whole run.
Expected<AutomationRun> update_automation_goal_rule_config(core::AppStore& store, const std::string& goal_id,
                                                           AutomationGoalRuleConfig rule_config);

}  // namespace quarrow::automation
