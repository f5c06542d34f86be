#pragma once
// Shared by the store tests: a private automation folder (XDG_DATA_HOME of the
// scope) and the records planted in its files.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "automation/jobs.hpp"
#include "automation/run_builders.hpp"
#include "automation/store_files.hpp"
#include "automation/workflow_builders.hpp"
#include "core/app_store.hpp"
#include "records/record_kit.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace quarrow_test {

namespace qa = quarrow::automation;
namespace qr = quarrow::records;

// XDG_DATA_HOME points into a private folder for the scope; `dir` is the
// automation folder below it, not yet created.
class AutomationFolder {
 public:
  AutomationFolder() : root_("quarrow-automation-store"), xdg_("XDG_DATA_HOME", root_.file("share")) {}
  std::string dir() const { return root_.file("share/quarrow"); }
  std::string file(const std::string& name) const { return dir() + "/" + name; }
  std::string xdg_data_home() const { return root_.file("share"); }
  const TempDir& root() const { return root_; }
  // Writes one store file, making the folder first.
  void plant(const std::string& name, const std::string& text) const {
    std::filesystem::create_directories(dir());
    write_file(file(name), text);
  }
  template <class T>
  void plant_records(const std::string& name, const T& value) const {
    plant(name, qr::to_json_pretty(value));
  }
  std::string text(const std::string& name) const { return read_file(file(name)); }

 private:
  TempDir root_;
  ScopedEnv xdg_;
};

// A copy of one automation part of the store, taken under its lock.
template <class Part>
Part held(const quarrow::core::AppStore& store) {
  auto guard = store.part<Part>()->lock();
  return **guard;
}

inline qa::AutomationJobDraft job_draft(std::string name, std::optional<std::string> cron = std::nullopt) {
  qa::AutomationJobDraft d;
  d.workspace_id = "w";
  d.project_root = "/p";
  d.project_name = "P";
  d.name = std::move(name);
  d.goal = "Sweep the logs";
  d.expected_outcome = "Logs swept";
  d.cron_expression = std::move(cron);
  return d;
}

inline qa::AutomationJob stored_job(std::string name) {
  return qa::create_job_from_draft(job_draft(name)).value();
}

// A run of two goals, as a request makes it, with the status words given.
inline qa::AutomationRun stored_run(const std::string& status, const std::string& goal_status = "queued") {
  qa::CreateAutomationRunRequest request;
  request.workspace_id = "w";
  request.project_root = "/p";
  request.project_name = "P";
  request.scheduled_start_at = "2026-03-01T08:00:00+00:00";
  for (const char* goal : {"First", "Second"}) {
    qa::AutomationGoalDraft draft;
    draft.goal = goal;
    draft.expected_outcome = "Done";
    request.goals.push_back(draft);
  }
  qa::AutomationRun run = qa::create_draft_or_scheduled_run(request);
  run.status = status;
  run.goals[0].status = goal_status;
  return run;
}

inline qa::AutomationWorkflowDraft workflow_draft(std::string name) {
  qa::AutomationWorkflowDraft d;
  d.workspace_id = "w";
  d.project_root = "/p";
  d.project_name = "P";
  d.name = std::move(name);
  qa::AutomationWorkflowNodeDraft node;
  node.id = "a";
  node.goal = "Build";
  node.expected_outcome = "Built";
  d.nodes.push_back(node);
  return d;
}

inline qa::AutomationWorkflowRun stored_workflow_run(const qa::AutomationWorkflow& workflow,
                                                     const std::string& status) {
  qa::CreateAutomationWorkflowRunRequest request;
  request.workflow_id = workflow.id;
  qa::AutomationWorkflowRun run = qa::create_workflow_run_record(workflow, request);
  run.status = status;
  return run;
}

// The error text of a command's answer, "(ok)" when it succeeded.
template <class T>
std::string error_of(const quarrow::Expected<T>& result) {
  return result ? std::string("(ok)") : result.error();
}

}  // namespace quarrow_test
