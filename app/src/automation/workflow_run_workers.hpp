#pragma once
// Workflow-run workers: one thread per started workflow run, owned by the
// program's automation threads, that waits for the run's scheduled start,
// makes sure no other worker is walking it and calls the workflow engine;
// the start-up scan that gives every "scheduled" workflow run its worker; and
// the trigger that makes a workflow run and starts it.

#include <string>
#include <vector>

#include "automation/internal/run_requests.hpp"
#include "automation/internal/workflow_engine.hpp"
#include "platform/expected.hpp"

namespace quarrow::core {
struct AppStore;
}

namespace quarrow::automation {

std::vector<std::string> collect_scheduled_workflow_run_ids(const std::vector<AutomationWorkflowRun>& runs);

void workflow_run_starter(const WorkflowEngineContext& context, const std::string& workflow_run_id);

// The worker carries its own copy of the context.
Status spawn_workflow_run_thread(WorkflowEngineContext context, const std::string& workflow_run_id);

// The program's start-up scan; a process that only reads the stores starts none.
Status start_scheduled_workflow_runs(const core::AppStore& store, const EventSinkPtr& app);

// Makes the run of an enabled workflow ("manual" from the page, "cron" from
// its schedule), stores it and starts its worker.
Expected<AutomationWorkflowRun> trigger_scheduled_workflow(const WorkflowEngineContext& context,
                                                           CreateAutomationWorkflowRunRequest request,
                                                           const std::string& trigger_source);

}  // namespace quarrow::automation
