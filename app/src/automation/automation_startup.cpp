#include "automation/automation_startup.hpp"

#include <cstdio>
#include <string>

#include "automation/internal/round_turns.hpp"
#include "automation/internal/store_parts.hpp"
#include "automation/internal/workflow_engine.hpp"
#include "automation/restart_recovery.hpp"
#include "automation/run_context.hpp"
#include "automation/store_files.hpp"
#include "automation/workflow_builders.hpp"
#include "core/app_store.hpp"
#include "platform/atomic_file.hpp"
#include "storage/store_answers.hpp"

namespace quarrow::automation {

namespace {

// A store that cannot be used starts empty; saying so once is the only trace
// until its file is moved aside.
template <class T>
bool usable(const Expected<T>& loaded, const char* file_name) {
  if (loaded) return true;
  std::fprintf(stderr, "Automation store %s could not be loaded, starting without it: %s\n", file_name,
               loaded.error().c_str());
  return false;
}

template <class T>
std::vector<T> read_list_as_is(const char* file_name) {
  auto read = read_store_list<T>(file_name, StoreAccess::ReadOnly);
  if (!usable(read, file_name) || !*read) return {};
  return std::move(**read);
}

AutomationStoreAccess claim_automation_folder() {
  auto dir = automation_data_dir();
  // Without a folder every load and save fails on its own; there is nothing
  // another process could hold.
  if (!dir) {
    set_app_folder_writes_allowed(true);
    return {};
  }
  auto lock = AppFolderLock::try_acquire(*dir);
  if (lock && *lock) {
    set_app_folder_writes_allowed(true);
    // Only the holder may: another process's write may be in flight.
    remove_interrupted_writes(*dir);
    return AutomationStoreAccess{std::move(**lock), false};
  }
  set_app_folder_writes_allowed(false);
  const std::string why = lock ? "another Quarrow process holds it" : lock.error();
  std::fprintf(stderr, "Automation stores in %s are read-only in this process: %s\n", dir->c_str(),
               why.c_str());
  return AutomationStoreAccess{std::nullopt, true};
}

}  // namespace

AutomationStores load_automation_stores() {
  AutomationStores stores;
  if (auto jobs = load_automation_jobs(); usable(jobs, kAutomationJobsFile)) {
    stores.jobs = std::move(*jobs);
    storage::logged_refusal("the automation jobs", save_automation_jobs(stores.jobs));
  }
  // Workflow runs before runs: a node's run fails with the workflow run the
  // restart failed instead of going back to the queue.
  RestartFailedWorkflows failed;
  if (auto runs = load_automation_workflow_runs(&failed); usable(runs, kAutomationWorkflowRunsFile)) {
    stores.workflow_runs = std::move(*runs);
    storage::logged_refusal("the workflow runs", save_automation_workflow_runs(stores.workflow_runs));
  }
  if (auto runs = load_automation_runs(); usable(runs, kAutomationRunsFile)) {
    stores.runs = std::move(*runs);
    recover_interrupted_runs(stores.runs, failed);
    storage::logged_refusal("the automation runs", save_automation_runs(stores.runs));
  }
  // Repaired once, with the job links: a second pass would name a linked
  // node before its job filled in the goal, and report a bad schedule twice.
  if (auto workflows = load_store_list<AutomationWorkflow>(kAutomationWorkflowsFile);
      usable(workflows, kAutomationWorkflowsFile)) {
    stores.workflows = std::move(*workflows);
    normalize_automation_workflows(stores.workflows, stores.jobs);
    storage::logged_refusal("the workflows", save_automation_workflows(stores.workflows));
  }
  auto rules = load_automation_rules();
  stores.rules = usable(rules, kAutomationRulesFile) ? std::move(*rules) : default_automation_rule_profile();
  return stores;
}

AutomationStores read_automation_stores() {
  AutomationStores stores;
  stores.jobs = read_list_as_is<AutomationJob>(kAutomationJobsFile);
  normalize_automation_jobs(stores.jobs);
  stores.runs = read_list_as_is<AutomationRun>(kAutomationRunsFile);
  stores.workflows = read_list_as_is<AutomationWorkflow>(kAutomationWorkflowsFile);
  normalize_automation_workflows(stores.workflows, stores.jobs);
  stores.workflow_runs = read_list_as_is<AutomationWorkflowRun>(kAutomationWorkflowRunsFile);
  auto rules = read_store_rules(StoreAccess::ReadOnly);
  stores.rules = usable(rules, kAutomationRulesFile) && *rules ? normalize_rule_profile(std::move(**rules))
                                                               : default_automation_rule_profile();
  return stores;
}

void assemble_automation_parts(core::AppStore& store) {
  AutomationStoreAccess access = claim_automation_folder();
  AutomationStores stores = access.read_only ? read_automation_stores() : load_automation_stores();
  store.area_parts.add<AutomationJobList>(AutomationJobList{std::move(stores.jobs)});
  store.area_parts.add<AutomationRunList>(AutomationRunList{std::move(stores.runs)});
  store.area_parts.add<AutomationWorkflowList>(AutomationWorkflowList{std::move(stores.workflows)});
  store.area_parts.add<AutomationWorkflowRunList>(AutomationWorkflowRunList{std::move(stores.workflow_runs)});
  store.area_parts.add<AutomationRules>(AutomationRules{std::move(stores.rules)});
  store.area_parts.add<AutomationStoreAccess>(std::move(access));
  store.area_parts.add<ActiveRunIds>();
  store.area_parts.add<RunTurns>();
  store.area_parts.add<ActiveWorkflowRunIds>();
  store.area_parts.add<AutomationThreads>();
}

void add_startup_steps(core::StartupSteps& steps) {
  steps.assemble.push_back([](core::AppStore& store, EventSink*) { assemble_automation_parts(store); });
}

}  // namespace quarrow::automation
