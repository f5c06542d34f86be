#pragma once
// The page's job commands: list, read, create, edit and delete automation
// jobs. Each works on the job list under its lock and writes the whole list
// after every change while still holding it; a failed write is answered with
// its text and the change stays in memory for the next write.

#include <optional>
#include <string>
#include <vector>

#include "automation/jobs.hpp"
#include "automation/listed_definitions.hpp"
#include "platform/event_sink.hpp"
#include "platform/expected.hpp"

namespace quarrow::core {
struct AppStore;
}

namespace quarrow::automation {

inline constexpr const char* kJobNotFound = "Automation job not found.";
inline constexpr const char* kJobHasActiveRuns = "This job has active runs and cannot be deleted yet.";

// Newest `updatedAt` first, each with the refusal of a removed workspace.
Expected<std::vector<Listed<AutomationJob>>> list_automation_jobs(core::AppStore& store);
Expected<AutomationJob> get_automation_job(core::AppStore& store, const std::string& job_id);
// The new job goes to the front of the list.
Expected<AutomationJob> create_automation_job(EventSink* app, core::AppStore& store, AutomationJobDraft job);
// The edited job keeps its place; `revision` is the `updatedAt` the editor read, and the save is
// merged with what other saves changed since (refused when both changed one thing).
Expected<AutomationJob> update_automation_job(EventSink* app, core::AppStore& store,
                                              const std::string& job_id, AutomationJobDraft job,
                                              const std::optional<std::string>& revision);
// Refused while a run of the job is running, paused or scheduled; the job's
// other runs stay, with its id.
Status delete_automation_job(EventSink* app, core::AppStore& store, const std::string& job_id);

}  // namespace quarrow::automation
