#pragma once
// The workflow engine: one workflow run walked node by node on the calling
// thread. Each node becomes a child automation run with one goal in the run's
// shared tab, executed by the run engine; its end status picks the "success"
// or "fail" edge to the next node. The ends are reported as the workflow
// reports say (workflow_reports.hpp).

#include <set>
#include <string>

#include "automation/internal/store_parts.hpp"
#include "automation/run_context.hpp"
#include "platform/poison_mutex.hpp"

namespace quarrow::automation {

// The ids of the workflow runs whose worker is inside the engine; never stored.
struct ActiveWorkflowRunIds {
  std::set<std::string> ids;
};

struct WorkflowEngineContext {
  RunEngineContext run;
  SharedPart<AutomationWorkflowList> workflows;
  SharedPart<AutomationWorkflowRunList> workflow_runs;
  SharedPart<ActiveWorkflowRunIds> active_workflow_runs;
};

// New references to the parts of an assembled store.
WorkflowEngineContext workflow_engine_context(const core::AppStore& store, EventSinkPtr app);

void run_workflow_run(const WorkflowEngineContext& context, const std::string& workflow_run_id);

}  // namespace quarrow::automation
