#pragma once
// The automation parts of the AppStore: the four lists and the rule profile,
// each behind its own lock (a list's lock is never held with another's), and
// how this process holds them. The automation area adds them while the store
// is assembled (automation_startup.hpp).

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "automation/internal/runs.hpp"
#include "automation/internal/workflow_runs.hpp"
#include "automation/internal/workflows.hpp"
#include "automation/jobs.hpp"
#include "automation/rule_profile.hpp"
#include "core/record_revisions.hpp"
#include "platform/app_folder_lock.hpp"

namespace quarrow::automation {

struct AutomationJobList {
  std::vector<AutomationJob> jobs;  // newest first
  // Each job's recent versions by its `updatedAt`, for an editor's save made on an older one.
  std::map<std::string, core::RevisionHistory<AutomationJob, std::string>> revisions;
};

struct AutomationRunList {
  std::vector<AutomationRun> runs;  // newest first
};

struct AutomationWorkflowList {
  std::vector<AutomationWorkflow> workflows;  // newest first
  std::map<std::string, core::RevisionHistory<AutomationWorkflow, std::string>> revisions;
};

struct AutomationWorkflowRunList {
  std::vector<AutomationWorkflowRun> runs;  // newest first
};

struct AutomationRules {
  AutomationRuleProfile profile;
  // Its recent versions by their digest, for a save made on an older one.
  core::RevisionHistory<AutomationRuleProfile, std::string> revisions;
};

// The folder lock when this process holds the stores; read-only otherwise,
// and then the workers and cron threads do not start.
struct AutomationStoreAccess {
  std::optional<AppFolderLock> lock;
  bool read_only = false;
};

}  // namespace quarrow::automation
