/*
 * Declares the page's commands on workflow runs and the record that gives the detail answer its
 * field names. Commands that can start a worker also take an event sink; the others need only the
 * store. Failures come back as an error inside the Expected or Status, so callers check it before
 * they use the value.
 */
#pragma once
// The page's commands on workflow runs: list, detail (with the workflow, the
// child runs and the shared tab's chat and task memory), start by hand,
// resume a paused one, cancel, delete.

#include <optional>
#include <string>
#include <vector>

#include "automation/internal/run_requests.hpp"
#include "automation/internal/workflow_runs.hpp"
#include "automation/internal/workflows.hpp"
#include "automation/run_view.hpp"
#include "platform/event_sink.hpp"
#include "platform/expected.hpp"
#include "records/record_kit.hpp"
#include "storage/kernel_records.hpp"
#include "storage/terminal_records.hpp"

namespace quarrow::core {
// Declared only, since this header uses it by reference alone.
struct AppStore;
}

namespace quarrow::automation {

// Holds copies, so it stays valid after the store's locks are released.
struct AutomationWorkflowRunDetail {
  AutomationWorkflowRun run;
  // Empty when the run's workflow is no longer listed.
  std::optional<AutomationWorkflow> workflow;
  std::vector<AutomationRunView> child_runs;
  // Found, like the task context, by the run's shared terminal tab id.
  std::optional<storage::PersistedConversationSession> conversation_session;
  std::optional<storage::TaskContext> task_context;
};

// Without a workflow id it gives the runs of all workflows, newest first.
Expected<std::vector<AutomationWorkflowRun>> list_automation_workflow_runs(
    core::AppStore& store, const std::optional<std::string>& workflow_id);
Expected<AutomationWorkflowRunDetail> get_automation_workflow_run_detail(core::AppStore& store,
                                                                         const std::string& workflow_run_id);
Expected<AutomationWorkflowRun> create_automation_workflow_run(EventSinkPtr app, core::AppStore& store,
                                                               CreateAutomationWorkflowRunRequest request);
Expected<AutomationWorkflowRun> resume_automation_workflow_run(EventSinkPtr app, core::AppStore& store,
                                                               const std::string& workflow_run_id);
// Gives back a run that has already ended unchanged, so cancelling twice is no error.
Expected<AutomationWorkflowRun> cancel_automation_workflow_run(core::AppStore& store,
                                                               const std::string& workflow_run_id);
Status delete_automation_workflow_run(core::AppStore& store, const std::string& workflow_run_id);

}  // namespace quarrow::automation

// Ties the page's camel-case names to the members, as "childRuns" to child_runs. A member added to
// the struct needs its line here to be part of the record.
template <>
struct quarrow::records::Record<quarrow::automation::AutomationWorkflowRunDetail> {
  static constexpr std::string_view name = "AutomationWorkflowRunDetail";
  static constexpr auto fields() {
    using D = quarrow::automation::AutomationWorkflowRunDetail;
    return FieldList{
        field("run", &D::run), field("workflow", &D::workflow), field("childRuns", &D::child_runs),
        field("conversationSession", &D::conversation_session), field("taskContext", &D::task_context)};
  }
};
