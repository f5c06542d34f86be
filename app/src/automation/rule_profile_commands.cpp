#include "automation/rule_profile_commands.hpp"

#include "automation/event_log.hpp"
#include "automation/internal/store_parts.hpp"
#include "automation/store_files.hpp"
#include "automation/time_stamps.hpp"
#include "core/app_store.hpp"
#include "platform/app_folder_lock.hpp"

namespace quarrow::automation {

Expected<AutomationRuleProfile> get_automation_rule_profile(core::AppStore& store) {
  auto rules = store.part<AutomationRules>()->lock();
  if (!rules) return Error{rules.error()};
  return (*rules)->profile;
}

Expected<AutomationRuleProfile> update_automation_rule_profile(core::AppStore& store,
                                                               AutomationRuleProfile profile) {
  if (auto allowed = app_folder_writes_allowed(); !allowed) return Error{allowed.error()};
  AutomationRuleProfile normalized = normalize_rule_profile(std::move(profile));
  {
    auto rules = store.part<AutomationRules>()->lock();
    if (!rules) return Error{rules.error()};
    (*rules)->profile = normalized;
  }
  if (auto saved = save_automation_rules(normalized); !saved) return Error{saved.error()};
  return normalized;
}

Expected<AutomationRun> update_automation_goal_rule_config(core::AppStore& store, const std::string& goal_id,
                                                           AutomationGoalRuleConfig rule_config) {
  if (auto allowed = app_folder_writes_allowed(); !allowed) return Error{allowed.error()};
  const AutomationGoalRuleConfig bounded = normalize_goal_rule_config(rule_config);
  auto list = store.part<AutomationRunList>()->lock();
  if (!list) return Error{list.error()};
  auto& runs = (*list)->runs;
  for (AutomationRun& run : runs) {
    for (AutomationGoal& goal : run.goals) {
      if (goal.id != goal_id) continue;
      if (goal.status == "running") return Error{kGoalRunningRules};
      goal.rule_config = bounded;
      const std::string now = now_time_stamp();
      goal.updated_at = now;
      run.updated_at = now;
      push_automation_event(run, goal_id, "info", "Goal rules updated",
                            "The goal-specific automation rules were updated.");
      AutomationRun answer = run;
      if (auto saved = save_automation_runs(runs); !saved) return Error{saved.error()};
      return answer;
    }
  }
  return Error{kGoalNotFound};
}

}  // namespace quarrow::automation
