#pragma once
// The page's run commands: creating runs (by hand and from a job), steering
// them (start, pause, resume, restart, cancel, pause and resume one goal),
// listing them, one run's detail, and deleting a run. Each changes the run
// list under its lock, saves it whole and starts a worker only after the lock
// is released. A failed save of a run that was to start undoes the change.

#include <optional>
#include <string>
#include <vector>

#include "automation/internal/events.hpp"
#include "automation/internal/run_requests.hpp"
#include "automation/internal/runs.hpp"
#include "automation/jobs.hpp"
#include "automation/rule_profile.hpp"
#include "automation/run_view.hpp"
#include "core/app_store.hpp"
#include "platform/event_sink.hpp"
#include "platform/expected.hpp"
#include "records/record_kit.hpp"
#include "storage/kernel_records.hpp"
#include "storage/terminal_records.hpp"

namespace quarrow::automation {

struct AutomationRunDetail {
  AutomationRunView run;
  std::optional<AutomationJob> job;
  AutomationGoalRuleConfig rule_config;
  std::string goal;
  std::string expected_outcome;
  std::vector<AutomationEvent> events;
  std::optional<storage::PersistedConversationSession> conversation_session;
  std::optional<storage::TaskContext> task_context;
};

Expected<AutomationRun> create_automation_run(EventSinkPtr app, core::AppStore& store,
                                              CreateAutomationRunRequest request);
Expected<AutomationRunView> create_automation_run_from_job(EventSinkPtr app, core::AppStore& store,
                                                           CreateAutomationRunFromJobRequest request);
// The job trigger of the page's command ("manual") and of the job cron thread
// ("cron"): the job's next run number, its defaults under the request's
// values, saved first in the list and handed to its worker.
Expected<AutomationRun> trigger_scheduled_job(const EventSinkPtr& app, core::AppStore& store,
                                              CreateAutomationRunFromJobRequest request,
                                              const std::string& trigger_source);

Expected<AutomationRun> start_automation_run(EventSinkPtr app, core::AppStore& store,
                                             const std::string& run_id);
Expected<AutomationRun> pause_automation_run(core::AppStore& store, const std::string& run_id);
Expected<AutomationRun> resume_automation_run(EventSinkPtr app, core::AppStore& store,
                                              const std::string& run_id);
Expected<AutomationRun> restart_automation_run(EventSinkPtr app, core::AppStore& store,
                                               const std::string& run_id);
Expected<AutomationRun> cancel_automation_run(core::AppStore& store, const std::string& run_id);
Expected<AutomationRun> pause_automation_goal(core::AppStore& store, const std::string& goal_id);
Expected<AutomationRun> resume_automation_goal(EventSinkPtr app, core::AppStore& store,
                                               const std::string& goal_id);

// Newest first by the parsed `createdAt`.
Expected<std::vector<AutomationRun>> list_automation_runs(core::AppStore& store);
Expected<std::vector<AutomationRunView>> list_automation_job_runs(core::AppStore& store,
                                                                  const std::optional<std::string>& job_id);
Expected<AutomationRunDetail> get_automation_run_detail(core::AppStore& store, const std::string& run_id);
Status delete_automation_run(core::AppStore& store, const std::string& run_id);

}  // namespace quarrow::automation

template <>
struct quarrow::records::Record<quarrow::automation::AutomationRunDetail> {
  static constexpr std::string_view name = "AutomationRunDetail";
  static constexpr auto fields() {
    using D = quarrow::automation::AutomationRunDetail;
    return FieldList{field("run", &D::run),
                     field("job", &D::job),
                     field("ruleConfig", &D::rule_config),
                     field("goal", &D::goal),
                     field("expectedOutcome", &D::expected_outcome),
                     field("events", &D::events),
                     field("conversationSession", &D::conversation_session),
                     field("taskContext", &D::task_context)};
  }
};
