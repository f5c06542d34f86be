#include "automation/store_files.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "automation/internal/store_lock.hpp"
#include "automation/restart_recovery.hpp"
#include "automation/workflow_builders.hpp"
#include "platform/atomic_file.hpp"
#include "platform/data_dir.hpp"
#include "platform/os_error.hpp"
#include "records/record_helpers.hpp"
#include "records/record_kit.hpp"

namespace quarrow::automation {

namespace {

Expected<std::string> store_path(const char* file_name) {
  auto dir = automation_data_dir();
  if (!dir) return dir;
  return join_path(*dir, file_name);
}

// False only when nothing is there; any other failure to look is the error.
Expected<bool> file_exists(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  return Error{os_error_text(errno)};
}

// The whole text of an existing file, or none when no file is there.
Expected<std::optional<std::string>> read_store_text(const char* file_name, StoreAccess access,
                                                     std::string& path) {
  auto located = store_path(file_name);
  if (!located) return Error{located.error()};
  path = std::move(*located);
  auto exists = file_exists(path);
  if (!exists) return Error{exists.error()};
  if (!*exists) return std::optional<std::string>();
  auto text = access == StoreAccess::Write ? read_utf8_file(path) : read_utf8_text(path);
  if (!text) {
    if (access == StoreAccess::Write) set_aside_unreadable(path);
    return Error{text.error()};
  }
  return std::optional<std::string>(std::move(*text));
}

template <class T>
Status save_store(const char* file_name, const T& value) {
  if (auto allowed = automation_writes_allowed(); !allowed) return allowed;
  auto path = store_path(file_name);
  if (!path) return Error{path.error()};
  return write_file_atomically(*path, records::to_json_pretty(value));
}

}  // namespace

Expected<std::string> automation_data_dir() {
  auto base = local_app_data_dir();
  if (!base) return Error{"Unable to locate local application data directory"};
  const std::string dir = join_path(*base, "quarrow");
  if (auto made = create_dir_all(dir); !made) return Error{made.error()};
  return dir;
}

template <class T>
Expected<std::vector<T>> load_store_list(const char* file_name) {
  auto read = read_store_list<T>(file_name, StoreAccess::Write);
  if (!read) return Error{read.error()};
  if (*read) return std::move(**read);
  if (auto saved = save_store(file_name, std::vector<T>{}); !saved) return Error{saved.error()};
  return std::vector<T>{};
}

template <class T>
Expected<std::optional<std::vector<T>>> read_store_list(const char* file_name, StoreAccess access) {
  std::string path;
  auto text = read_store_text(file_name, access, path);
  if (!text) return Error{text.error()};
  if (!*text) return std::optional<std::vector<T>>();
  if (records::is_blank(**text)) return std::optional(std::vector<T>{});
  auto list = records::read_json_text<std::vector<T>>(**text);
  if (!list) {
    if (access == StoreAccess::Write) {
      mark_unreadable(path);
      set_aside_unreadable(path);
    }
    return Error{list.error()};
  }
  return std::optional(std::move(*list));
}

template Expected<std::vector<AutomationJob>> load_store_list<AutomationJob>(const char*);
template Expected<std::vector<AutomationRun>> load_store_list<AutomationRun>(const char*);
template Expected<std::vector<AutomationWorkflow>> load_store_list<AutomationWorkflow>(const char*);
template Expected<std::vector<AutomationWorkflowRun>> load_store_list<AutomationWorkflowRun>(const char*);
template Expected<std::optional<std::vector<AutomationJob>>> read_store_list<AutomationJob>(const char*,
                                                                                            StoreAccess);
template Expected<std::optional<std::vector<AutomationRun>>> read_store_list<AutomationRun>(const char*,
                                                                                            StoreAccess);
template Expected<std::optional<std::vector<AutomationWorkflow>>> read_store_list<AutomationWorkflow>(
    const char*, StoreAccess);
template Expected<std::optional<std::vector<AutomationWorkflowRun>>> read_store_list<AutomationWorkflowRun>(
    const char*, StoreAccess);

Expected<std::optional<AutomationRuleProfile>> read_store_rules(StoreAccess access) {
  std::string path;
  auto text = read_store_text(kAutomationRulesFile, access, path);
  if (!text) return Error{text.error()};
  if (!*text || records::is_blank(**text)) return std::optional<AutomationRuleProfile>();
  auto profile = deserialize_automation_rule_profile_from_json_text(**text);
  if (!profile) {
    if (access == StoreAccess::Write) {
      mark_unreadable(path);
      set_aside_unreadable(path);
    }
    return Error{profile.error()};
  }
  return std::optional(std::move(*profile));
}

Expected<std::vector<AutomationJob>> load_automation_jobs() {
  auto jobs = load_store_list<AutomationJob>(kAutomationJobsFile);
  if (jobs) normalize_automation_jobs(*jobs);
  return jobs;
}

Expected<std::vector<AutomationRun>> load_automation_runs() {
  return load_store_list<AutomationRun>(kAutomationRunsFile);
}

Expected<std::vector<AutomationWorkflow>> load_automation_workflows() {
  auto workflows = load_store_list<AutomationWorkflow>(kAutomationWorkflowsFile);
  if (workflows) normalize_automation_workflows(*workflows, {});
  return workflows;
}

Expected<std::vector<AutomationWorkflowRun>> load_automation_workflow_runs(RestartFailedWorkflows* failed) {
  auto runs = load_store_list<AutomationWorkflowRun>(kAutomationWorkflowRunsFile);
  if (!runs) return runs;
  RestartFailedWorkflows found = recover_interrupted_workflow_runs(*runs);
  if (failed) *failed = std::move(found);
  return runs;
}

Expected<AutomationRuleProfile> load_automation_rules() {
  auto read = read_store_rules(StoreAccess::Write);
  if (!read) return Error{read.error()};
  AutomationRuleProfile profile =
      *read ? normalize_rule_profile(std::move(**read)) : default_automation_rule_profile();
  // The profile stands whether or not the file takes it.
  if (auto saved = save_automation_rules(profile); !saved) {
    std::fprintf(stderr, "Could not write %s: %s\n", kAutomationRulesFile, saved.error().c_str());
  }
  return profile;
}

Status save_automation_jobs(const std::vector<AutomationJob>& jobs) {
  return save_store(kAutomationJobsFile, jobs);
}

Status save_automation_runs(const std::vector<AutomationRun>& runs) {
  return save_store(kAutomationRunsFile, runs);
}

Status save_automation_workflows(const std::vector<AutomationWorkflow>& workflows) {
  return save_store(kAutomationWorkflowsFile, workflows);
}

Status save_automation_workflow_runs(const std::vector<AutomationWorkflowRun>& runs) {
  return save_store(kAutomationWorkflowRunsFile, runs);
}

Status save_automation_rules(const AutomationRuleProfile& profile) {
  return save_store(kAutomationRulesFile, profile);
}

}  // namespace quarrow::automation
