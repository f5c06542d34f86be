#pragma once
// The page's workflow commands: list, read, create, edit and delete automation
// workflows, like the job commands on their own list and file. Creating and
// editing pass the draft through the workflow validation.

#include <string>
#include <vector>

#include "automation/internal/workflows.hpp"
#include "platform/expected.hpp"

namespace quarrow::core {
struct AppStore;
}

namespace quarrow::automation {

inline constexpr const char* kWorkflowNotFound = "Automation workflow not found.";
inline constexpr const char* kWorkflowHasActiveRuns =
    "This workflow has active runs and cannot be deleted yet.";

// Newest `updatedAt` first.
Expected<std::vector<AutomationWorkflow>> list_automation_workflows(core::AppStore& store);
Expected<AutomationWorkflow> get_automation_workflow(core::AppStore& store, const std::string& workflow_id);
Expected<AutomationWorkflow> create_automation_workflow(core::AppStore& store,
                                                        AutomationWorkflowDraft workflow);
Expected<AutomationWorkflow> update_automation_workflow(core::AppStore& store, const std::string& workflow_id,
                                                        AutomationWorkflowDraft workflow);
// Refused while a run of the workflow is running or scheduled (a paused one
// does not block); its runs stay.
Status delete_automation_workflow(core::AppStore& store, const std::string& workflow_id);

}  // namespace quarrow::automation
