#pragma once
// The switches and limits of unattended automation: the one rule profile of the
// installation (automation-rules.json) and the rule config that every job and
// goal carries, with their defaults and the bounds of the three limits.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/expected.hpp"
#include "records/record_kit.hpp"

namespace quarrow::automation {

struct AutomationGoalRuleConfig {
  bool allow_auto_select_strategy = true;
  bool allow_safe_workspace_edits = true;
  bool allow_safe_checks = true;
  bool pause_on_credentials = true;
  bool pause_on_external_installs = true;
  bool pause_on_destructive_commands = true;
  bool pause_on_git_push = true;
  std::uint64_t max_rounds_per_goal = 3;
  std::uint64_t max_consecutive_failures = 2;
  std::uint64_t max_no_progress_rounds = 1;

  bool operator==(const AutomationGoalRuleConfig&) const = default;
};

// The built-in profile's id, which every run names unless it asks for another.
inline constexpr std::string_view kDefaultRuleProfileId = "safe-autonomy-v1";

// The rule config under a name; its keys come first when written.
struct AutomationRuleProfile : AutomationGoalRuleConfig {
  std::string id = std::string(kDefaultRuleProfileId);
  std::string label = "Safe Autonomy";

  bool operator==(const AutomationRuleProfile&) const = default;
};

AutomationRuleProfile default_automation_rule_profile();
AutomationGoalRuleConfig default_automation_goal_rule_config();

// The limits brought into 1-8, 1-5 and 0-5, wherever a rule config is stored.
AutomationGoalRuleConfig normalize_goal_rule_config(AutomationGoalRuleConfig config);
// Those bounds; a blank id and label become the built-in ones (others stay,
// spaces and all).
AutomationRuleProfile normalize_rule_profile(AutomationRuleProfile profile);

// Every key is required in both records and forms.
Expected<AutomationRuleProfile> deserialize_automation_rule_profile_from_json_text(std::string_view text);
Expected<AutomationRuleProfile> deserialize_automation_rule_profile_map(const records::Json& value);
Expected<AutomationGoalRuleConfig> deserialize_automation_goal_rule_config_from_json_text(
    std::string_view text);
Expected<AutomationGoalRuleConfig> deserialize_automation_goal_rule_config_map(const records::Json& value);

}  // namespace quarrow::automation

template <>
struct quarrow::records::Record<quarrow::automation::AutomationGoalRuleConfig> {
  static constexpr std::string_view name = "AutomationGoalRuleConfig";
  static constexpr auto fields() {
    using C = quarrow::automation::AutomationGoalRuleConfig;
    return FieldList{field("allowAutoSelectStrategy", &C::allow_auto_select_strategy),
                     field("allowSafeWorkspaceEdits", &C::allow_safe_workspace_edits),
                     field("allowSafeChecks", &C::allow_safe_checks),
                     field("pauseOnCredentials", &C::pause_on_credentials),
                     field("pauseOnExternalInstalls", &C::pause_on_external_installs),
                     field("pauseOnDestructiveCommands", &C::pause_on_destructive_commands),
                     field("pauseOnGitPush", &C::pause_on_git_push),
                     field("maxRoundsPerGoal", &C::max_rounds_per_goal),
                     field("maxConsecutiveFailures", &C::max_consecutive_failures),
                     field("maxNoProgressRounds", &C::max_no_progress_rounds)};
  }
};

template <>
struct quarrow::records::Record<quarrow::automation::AutomationRuleProfile> {
  static constexpr std::string_view name = "AutomationRuleProfile";
  static constexpr auto fields() {
    using P = quarrow::automation::AutomationRuleProfile;
    return concat_fields(FieldList{field("id", &P::id), field("label", &P::label)},
                         Record<quarrow::automation::AutomationGoalRuleConfig>::fields());
  }
};
