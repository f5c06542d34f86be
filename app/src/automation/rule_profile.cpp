/*
 * Supplies the built-in rules, bounds the limits of given ones and reads both records from JSON
 * text or a parsed value. The readers do not call the normalisers, so a caller that needs bounded
 * limits must normalise what it has read.
 */
#include "automation/rule_profile.hpp"

#include <algorithm>

#include "records/record_helpers.hpp"

namespace quarrow::automation {

AutomationRuleProfile default_automation_rule_profile() { return AutomationRuleProfile{}; }

AutomationGoalRuleConfig default_automation_goal_rule_config() { return AutomationGoalRuleConfig{}; }

AutomationGoalRuleConfig normalize_goal_rule_config(AutomationGoalRuleConfig config) {
  // 0 becomes 1 and 12 becomes 8, so a goal is granted at least one round.
  config.max_rounds_per_goal = std::clamp<std::uint64_t>(config.max_rounds_per_goal, 1, 8);
  config.max_consecutive_failures = std::clamp<std::uint64_t>(config.max_consecutive_failures, 1, 5);
  // Needs no lower bound: the value is unsigned and 0 is allowed.
  config.max_no_progress_rounds = std::min<std::uint64_t>(config.max_no_progress_rounds, 5);
  return config;
}

AutomationRuleProfile normalize_rule_profile(AutomationRuleProfile profile) {
  const AutomationRuleProfile builtin;
  if (records::is_blank(profile.id)) profile.id = builtin.id;
  if (records::is_blank(profile.label)) profile.label = builtin.label;
  // The assignment goes through the base part, so it replaces the switches and limits and leaves
  // the id and label settled above.
  static_cast<AutomationGoalRuleConfig&>(profile) = normalize_goal_rule_config(profile);
  return profile;
}

Expected<AutomationRuleProfile> deserialize_automation_rule_profile_from_json_text(std::string_view text) {
  return records::read_json_text<AutomationRuleProfile>(text);
}

Expected<AutomationRuleProfile> deserialize_automation_rule_profile_map(const records::Json& value) {
  return records::read_json_value<AutomationRuleProfile>(value);
}

Expected<AutomationGoalRuleConfig> deserialize_automation_goal_rule_config_from_json_text(
    std::string_view text) {
  return records::read_json_text<AutomationGoalRuleConfig>(text);
}

Expected<AutomationGoalRuleConfig> deserialize_automation_goal_rule_config_map(const records::Json& value) {
  return records::read_json_value<AutomationGoalRuleConfig>(value);
}

}  // namespace quarrow::automation
