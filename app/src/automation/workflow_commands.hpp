#pragma once
// The page's workflow commands: list, read, create, edit and delete automation
// workflows, like the job commands on their own list and file. Creating and
// editing pass the draft through the workflow validation.

#include <optional>
#include <string>
#include <vector>

#include "automation/internal/workflows.hpp"
#include "automation/listed_definitions.hpp"
#include "platform/event_sink.hpp"
#include "platform/expected.hpp"

namespace quarrow::core {
struct AppStore;
}

namespace quarrow::automation {

inline constexpr const char* kWorkflowNotFound = "Automation workflow not found.";
inline constexpr const char* kWorkflowHasActiveRuns =
    "This workflow has active runs and cannot be deleted yet.";

// Newest `updatedAt` first, each with the refusal of a removed workspace.
Expected<std::vector<Listed<AutomationWorkflow>>> list_automation_workflows(core::AppStore& store);
Expected<AutomationWorkflow> get_automation_workflow(core::AppStore& store, const std::string& workflow_id);
Expected<AutomationWorkflow> create_automation_workflow(EventSink* app, core::AppStore& store,
                                                        AutomationWorkflowDraft workflow);
// Saved on the `updatedAt` the editor read (`revision`), merged as a job's save is.
Expected<AutomationWorkflow> update_automation_workflow(EventSink* app, core::AppStore& store,
                                                        const std::string& workflow_id,
                                                        AutomationWorkflowDraft workflow,
                                                        const std::optional<std::string>& revision);
// Refused while a run of the workflow is running or scheduled (a paused one
// does not block); its runs stay.
Status delete_automation_workflow(EventSink* app, core::AppStore& store, const std::string& workflow_id);

}  // namespace quarrow::automation
