/*
 * Loads and saves the automation stores, kept as JSON files in one folder under the local
 * application data directory. Reads go through read_store_file and saves through save_store, which
 * first asks whether this process may write. The load functions act as the owner and do more than
 * read: a missing list file is created empty, jobs and workflows are normalised, interrupted
 * workflow runs are recovered, and the rules are written back. The read functions take the access
 * from their caller and leave that extra work out.
 */
#include "automation/store_files.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "automation/restart_recovery.hpp"
#include "automation/workflow_builders.hpp"
#include "platform/app_folder_lock.hpp"
#include "platform/atomic_file.hpp"
#include "platform/data_dir.hpp"
#include "platform/os_error.hpp"
#include "records/record_file.hpp"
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
  // Other errors must not count as absence: load_store_list answers a missing file by saving an
  // empty list, which would then replace a store that merely could not be examined.
  if (errno == ENOENT) return false;
  return Error{os_error_text(errno)};
}

records::RecordFileAccess record_access(StoreAccess access) {
  return access == StoreAccess::Write ? records::RecordFileAccess::Owner
                                      : records::RecordFileAccess::ReadOnly;
}

// One store file as read (records/record_file.hpp): a record of a list that
// cannot be read costs that record only; none when no file is there, or when
// an owner set the file aside as unreadable.
template <class T>
Expected<std::optional<T>> read_store_file(const char* file_name, StoreAccess access,
                                           records::BlankFile blank) {
  auto path = store_path(file_name);
  if (!path) return Error{path.error()};
  auto exists = file_exists(*path);
  if (!exists) return Error{exists.error()};
  if (!*exists) return std::optional<T>();
  return records::read_record_file<T>(*path, record_access(access), blank);
}

template <class T>
Status save_store(const char* file_name, const T& value) {
  // Asked on every save, before a path is built, so a refused save leaves the file as it was.
  if (auto allowed = app_folder_writes_allowed(); !allowed) return allowed;
  auto path = store_path(file_name);
  if (!path) return Error{path.error()};
  return write_file_atomically(*path, records::to_json_pretty(value));
}

}  // namespace

// Creates the folder when it is missing. store_path calls this for each file, so reads and writes
// alike can count on the folder being there.
Expected<std::string> automation_data_dir() {
  auto base = local_app_data_dir();
  if (!base) return Error{"Unable to locate local application data directory"};
  const std::string dir = join_path(*base, "quarrow");
  if (auto made = create_dir_all(dir); !made) return Error{made.error()};
  return dir;
}

// Tells three results apart: a failed read is passed on, a list is moved out, and no list makes a
// new empty file. That last case also covers a file set aside as unreadable. If the empty file
// cannot be saved, the load fails too.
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
  return read_store_file<std::vector<T>>(file_name, access, records::BlankFile::Empty);
}

// The template bodies live in this file, so other files can link only against the types listed
// here. A store with a new element type needs its own pair of lines.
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
  // Asks for a blank file to count as absent, unlike the lists, which take it as empty;
  // load_automation_rules then falls back to the default profile.
  return read_store_file<AutomationRuleProfile>(kAutomationRulesFile, access, records::BlankFile::Absent);
}

Expected<std::vector<AutomationJob>> load_automation_jobs() {
  auto jobs = load_store_list<AutomationJob>(kAutomationJobsFile);
  // Changes only the list in memory; the file keeps its old form until the jobs are next saved.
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
  // Repairs the loaded list in place without saving it. The workflows it reports go to the caller
  // only when a place for them was given, so null is allowed.
  RestartFailedWorkflows found = recover_interrupted_workflow_runs(*runs);
  if (failed) *failed = std::move(found);
  return runs;
}

Expected<AutomationRuleProfile> load_automation_rules() {
  auto read = read_store_rules(StoreAccess::Write);
  if (!read) return Error{read.error()};
  // The first star opens the Expected and the second the optional inside it. Without stored rules
  // the default profile is used, and the save below puts it on disk.
  AutomationRuleProfile profile =
      *read ? normalize_rule_profile(std::move(**read)) : default_automation_rule_profile();
  // The profile stands whether or not the file takes it.
  if (auto saved = save_automation_rules(profile); !saved) {
    std::fprintf(stderr, "Could not write %s: %s\n", kAutomationRulesFile, saved.error().c_str());
  }
  return profile;
}

// Like the other list saves, this writes the whole store, so the caller passes the complete list
// and not just the changed entries.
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

// Writes the profile as given; normalising happens in load_automation_rules, not here.
Status save_automation_rules(const AutomationRuleProfile& profile) {
  return save_store(kAutomationRulesFile, profile);
}

}  // namespace quarrow::automation
