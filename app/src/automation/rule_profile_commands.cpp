/*
 * Reads and saves the rule profile and the rules of a single goal, both held in the store behind
 * their own locks. A save first asks whether the app folder may be written, then changes the held
 * value and writes the file under the lock. A profile save is also merged on the caller's revision
 * and announced once the lock is released; a goal save answers with the changed run and emits
 * nothing here.
 */
#include "automation/rule_profile_commands.hpp"

#include "automation/event_log.hpp"
#include "automation/internal/store_parts.hpp"
#include "automation/store_files.hpp"
#include "automation/time_stamps.hpp"
#include "core/app_store.hpp"
#include "platform/app_folder_lock.hpp"
#include "platform/content_hash.hpp"

namespace quarrow::automation {

namespace {

// Depends on the compact JSON alone: equal profiles share a revision, while a renamed, added or
// reordered field changes it for the same rules.
std::string rule_profile_revision(const AutomationRuleProfile& profile) {
  return content_version(records::to_json_compact(profile));
}

}  // namespace

Expected<AutomationRuleProfile> get_automation_rule_profile(core::AppStore& store) {
  auto rules = store.part<AutomationRules>()->lock();
  if (!rules) return Error{rules.error()};
  return (*rules)->profile;
}

Expected<RuleProfileRevision> get_automation_rule_profile_revision(core::AppStore& store) {
  auto rules = store.part<AutomationRules>()->lock();
  if (!rules) return Error{rules.error()};
  return RuleProfileRevision{rule_profile_revision((*rules)->profile)};
}

Expected<RuleProfileChange> update_automation_rule_profile(EventSink* app, core::AppStore& store,
                                                           AutomationRuleProfile profile,
                                                           const std::optional<std::string>& revision) {
  if (auto allowed = app_folder_writes_allowed(); !allowed) return Error{allowed.error()};
  RuleProfileChange change;
  {
    auto rules = store.part<AutomationRules>()->lock();
    if (!rules) return Error{rules.error()};
    auto& stored = (*rules)->profile;
    // Taken from the stored profile under the same lock as the merge, so no other save can come
    // between the two.
    const std::string current = rule_profile_revision(stored);
    auto merged = (*rules)->revisions.merged(current, stored, normalize_rule_profile(std::move(profile)),
                                             revision, "自动化规则");
    if (!merged) return Error{merged.error()};
    // Normalised again after the merge, so that the revision, the comparison and the file all use
    // the bounded form.
    change.profile = normalize_rule_profile(std::move(merged).value());
    change.revision = rule_profile_revision(change.profile);
    // A save that changes nothing ends here with the current revision: no write and no event.
    if (change.profile == stored) return change;
    stored = change.profile;
    (*rules)->revisions.keep(change.revision, stored);
    if (auto saved = save_automation_rules(stored); !saved) return Error{saved.error()};
  }
  // Reached only after a successful write and outside the lock, so the lock is free while the
  // event goes out.
  if (app) app->emit(kRuleProfileEvent.name, records::to_json_compact(change));
  return change;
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
      // The first match decides: each path below returns, so a later goal with the same id is
      // never touched.
      if (goal.id != goal_id) continue;
      if (goal.status == "running") return Error{kGoalRunningRules};
      goal.rule_config = bounded;
      const std::string now = now_time_stamp();
      goal.updated_at = now;
      run.updated_at = now;
      push_automation_event(run, goal_id, "info", "Goal rules updated",
                            "The goal-specific automation rules were updated.");
      // The caller gets a copy, because the stored run may be used only while the list is locked.
      AutomationRun answer = run;
      if (auto saved = save_automation_runs(runs); !saved) return Error{saved.error()};
      return answer;
    }
  }
  return Error{kGoalNotFound};
}

}  // namespace quarrow::automation
