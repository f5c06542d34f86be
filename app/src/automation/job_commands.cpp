/*
 * Carries out the job commands by passing `kJobList` to the shared list helpers, with the builders
 * of jobs.cpp turning drafts into jobs. The commands that change the list first ask whether this
 * process may write, so a refusal leaves the list as it was. Failures come back as values.
 */
#include "automation/job_commands.hpp"

#include "automation/internal/definition_lists.hpp"
#include "core/workspace_sources.hpp"

namespace quarrow::automation {

Expected<std::vector<Listed<AutomationJob>>> list_automation_jobs(core::AppStore& store) {
  auto jobs = list_newest_first(store, kJobList);
  if (!jobs) return std::move(jobs).take_error();
  return listed_with_removals(core::workspace_target_sources(store), std::move(*jobs));
}

Expected<AutomationJob> get_automation_job(core::AppStore& store, const std::string& job_id) {
  return get_by_id(store, kJobList, job_id);
}

Expected<AutomationJob> create_automation_job(EventSink* app, core::AppStore& store, AutomationJobDraft job) {
  if (auto allowed = app_folder_writes_allowed(); !allowed) return Error{allowed.error()};
  return insert_first(store, app, kJobList, create_job_from_draft(std::move(job)));
}

Expected<AutomationJob> update_automation_job(EventSink* app, core::AppStore& store,
                                              const std::string& job_id, AutomationJobDraft job,
                                              const std::optional<std::string>& revision) {
  if (auto allowed = app_folder_writes_allowed(); !allowed) return Error{allowed.error()};
  // The builder gets the stored job, from which it keeps the id and creation time. It moves the
  // captured draft out, so it can serve one call only.
  return replace_on_revision(
      store, app, kJobList, job_id, revision, "任务",
      [&](const AutomationJob& stored) { return update_job_from_draft(stored, std::move(job)); },
      [](const AutomationJob&) { return Status{}; });
}

Status delete_automation_job(EventSink* app, core::AppStore& store, const std::string& job_id) {
  if (auto allowed = app_folder_writes_allowed(); !allowed) return allowed;
  auto active = any_run_blocks<AutomationRunList>(store, [&](const AutomationRun& run) {
    return run.job_id == job_id &&
           (run.status == "running" || run.status == "paused" || run.status == "scheduled");
  });
  // A check that fails refuses the deletion too; it is not taken to mean that no run is active.
  if (!active) return Error{active.error()};
  if (*active) return Error{kJobHasActiveRuns};
  return remove_by_id(store, app, kJobList, job_id);
}

}  // namespace quarrow::automation
