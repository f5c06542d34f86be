#pragma once
// What automation adds to start-up: the five stores loaded, repaired,
// recovered and saved back, and handed to their AppStore parts, by the process
// that holds the automation folder; read as they are by any other.

#include <vector>

#include "automation/internal/runs.hpp"
#include "automation/internal/workflow_runs.hpp"
#include "automation/internal/workflows.hpp"
#include "automation/jobs.hpp"
#include "automation/rule_profile.hpp"
#include "core/startup_steps.hpp"

namespace quarrow::core {
struct AppStore;
}

namespace quarrow::automation {

struct AutomationStores {
  std::vector<AutomationJob> jobs;
  std::vector<AutomationRun> runs;
  std::vector<AutomationWorkflow> workflows;
  std::vector<AutomationWorkflowRun> workflow_runs;
  AutomationRuleProfile rules;
};

// In the order jobs, runs, workflows, workflow runs, rule profile: each list
// that loads is repaired (runs recovered, workflows linked to the jobs) and
// saved back; one that fails starts empty (the profile as the default) and
// its file stays as it is until the list is next saved. A failed save is
// ignored.
AutomationStores load_automation_stores();
// The same lists as the files hold them, for a process that may not write:
// no recovery, nothing written.
AutomationStores read_automation_stores();

// Takes the folder lock, loads the stores accordingly and adds the lists, the
// rule profile and the access to the store.
void assemble_automation_parts(core::AppStore& store);

void add_startup_steps(core::StartupSteps& steps);

}  // namespace quarrow::automation
