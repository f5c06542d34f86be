#pragma once
// The page's rule-profile commands: read and replace the one rule profile, and
// replace the rules of one goal of a stored run. The profile's revision is the
// digest of it as stored, so it holds across a restart; a save names the one it
// was made on and is merged on it, and every page hears of each change.

#include <optional>
#include <string>

#include "automation/internal/runs.hpp"
#include "automation/rule_profile.hpp"
#include "platform/event_sink.hpp"
#include "platform/expected.hpp"
#include "records/page_event.hpp"
#include "records/record_kit.hpp"

namespace quarrow::core {
struct AppStore;
}

namespace quarrow::automation {

inline constexpr const char* kGoalRunningRules = "Running goals cannot change rules mid-round.";

struct RuleProfileRevision {
  std::string revision;
};

struct RuleProfileChange {
  std::string revision;
  AutomationRuleProfile profile;
};

inline constexpr records::PageEvent<RuleProfileChange> kRuleProfileEvent{"automation-rule-profile-changed"};

Expected<AutomationRuleProfile> get_automation_rule_profile(core::AppStore& store);
Expected<RuleProfileRevision> get_automation_rule_profile_revision(core::AppStore& store);
// Stored normalised, merged with what was saved since `revision` (none: on the newest) or refused
// naming the clash; the file is written under the lock, so saves land in the order they merged.
Expected<RuleProfileChange> update_automation_rule_profile(EventSink* app, core::AppStore& store,
                                                           AutomationRuleProfile profile,
                                                           const std::optional<std::string>& revision);
// The first goal of that id in any run, unless it is running: its limits
// bounded, both times stamped, a "Goal rules updated" event on the run.
// Answers the whole run.
Expected<AutomationRun> update_automation_goal_rule_config(core::AppStore& store, const std::string& goal_id,
                                                           AutomationGoalRuleConfig rule_config);

}  // namespace quarrow::automation

template <>
struct quarrow::records::Record<quarrow::automation::RuleProfileRevision> {
  using T = quarrow::automation::RuleProfileRevision;
  static constexpr std::string_view name = "RuleProfileRevision";
  static constexpr auto fields() { return FieldList{field("revision", &T::revision)}; }
};

template <>
struct quarrow::records::Record<quarrow::automation::RuleProfileChange> {
  using T = quarrow::automation::RuleProfileChange;
  static constexpr std::string_view name = "RuleProfileChange";
  static constexpr auto fields() {
    return FieldList{field("revision", &T::revision), field("profile", &T::profile)};
  }
};
