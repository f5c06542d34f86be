#pragma once
// The five automation store files in the automation folder (the local
// application-data folder joined with "quarrow", whatever QUARROW_DATA_DIR
// says): how each is read with its repair step and how each is written.
//
// Every save replaces the whole file through a temporary file and a rename,
// one writer per file. A file that exists but cannot be read or parsed is
// left as it is by its loader and moved aside (name + ".unreadable-" + a time
// stamp) by the first later save of its list, so it is never overwritten.

#include <optional>
#include <string>
#include <vector>

#include "automation/internal/runs.hpp"
#include "automation/internal/workflow_runs.hpp"
#include "automation/internal/workflows.hpp"
#include "automation/jobs.hpp"
#include "automation/rule_profile.hpp"
#include "platform/expected.hpp"

namespace quarrow::automation {

struct RestartFailedWorkflows;  // restart_recovery.hpp

inline constexpr const char* kAutomationJobsFile = "automation-jobs.json";
inline constexpr const char* kAutomationRunsFile = "automation-runs.json";
inline constexpr const char* kAutomationWorkflowsFile = "automation-workflows.json";
inline constexpr const char* kAutomationWorkflowRunsFile = "automation-workflow-runs.json";
inline constexpr const char* kAutomationRulesFile = "automation-rules.json";

// The automation folder, created with its parents when missing.
Expected<std::string> automation_data_dir();

// A missing list file is written as "[]" and loads as an empty list; a blank
// one loads as an empty list and is left as it is.
Expected<std::vector<AutomationJob>> load_automation_jobs();  // normalised
Expected<std::vector<AutomationRun>> load_automation_runs();
// Normalised without job links.
Expected<std::vector<AutomationWorkflow>> load_automation_workflows();
// With the restart recovery applied; what it failed goes to `failed` when given.
Expected<std::vector<AutomationWorkflowRun>> load_automation_workflow_runs(
    RestartFailedWorkflows* failed = nullptr);
// The stored profile normalised and written back, or the default profile
// written when the file is missing or blank. A failed write-back is one line
// on standard error; the profile is answered all the same.
Expected<AutomationRuleProfile> load_automation_rules();

// Each writes the whole file in the stored text form; refused while another
// process holds the automation folder (platform/app_folder_lock.hpp).
Status save_automation_jobs(const std::vector<AutomationJob>& jobs);
Status save_automation_runs(const std::vector<AutomationRun>& runs);
Status save_automation_workflows(const std::vector<AutomationWorkflow>& workflows);
Status save_automation_workflow_runs(const std::vector<AutomationWorkflowRun>& runs);
Status save_automation_rules(const AutomationRuleProfile& profile);

// How a reader treats the folder. A writer marks a file that fails to read or
// parse, so that the next save of its list moves it aside; a read-only reader
// (a process beside the one that holds the folder) only reads.
enum class StoreAccess { Write, ReadOnly };

// One list file as its loader reads it (a missing file written as "[]"),
// before the repair step.
template <class T>
Expected<std::vector<T>> load_store_list(const char* file_name);

// One list file as parsed, before its repair step; none when no file is there
// (nothing is written for it here), an empty list when it is blank.
template <class T>
Expected<std::optional<std::vector<T>>> read_store_list(const char* file_name, StoreAccess access);

// The rule profile as parsed, before normalisation; none when the file is
// missing or blank.
Expected<std::optional<AutomationRuleProfile>> read_store_rules(StoreAccess access);

}  // namespace quarrow::automation
