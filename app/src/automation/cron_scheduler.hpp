#pragma once
// The cron threads of jobs and workflows: a pass at once, then one every
// interval after the previous pass ended. A pass records on each due
// definition the fire time that made it due and saves its list under the
// list's lock; the triggers run afterwards, without it.

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "automation/cron.hpp"
#include "automation/internal/store_parts.hpp"
#include "automation/internal/workflows.hpp"
#include "automation/jobs.hpp"
#include "automation/time_stamps.hpp"
#include "platform/event_sink.hpp"
#include "platform/expected.hpp"
#include "platform/poison_mutex.hpp"
#include "platform/time_text.hpp"

namespace quarrow::core {
struct AppStore;
}

namespace quarrow::automation {

inline constexpr std::chrono::milliseconds kCronPassInterval = std::chrono::seconds(15);

// The fire time after which a definition is next due: its last fire, else its
// creation, else a minute before the pass.
inline SystemTime cron_base(const std::optional<std::string>& last_triggered_at,
                            const std::string& created_at, SystemTime now) {
  for (const std::optional<std::string>& text : {last_triggered_at, std::optional<std::string>(created_at)})
    if (text && parse_rfc3339(*text))
      if (auto at = read_time_stamp(*text)) return *at;
  return now - std::chrono::seconds(60);
}

// One pass over jobs or workflows: each enabled one whose expression parses
// and whose next fire time after its base is not later than `now` fires once,
// the oldest missed time first. Gives the ids fired, in list order.
template <class Definition>
std::vector<std::string> run_cron_pass(std::vector<Definition>& definitions, SystemTime now) {
  std::vector<std::string> fired;
  for (Definition& definition : definitions) {
    if (!definition.enabled || !definition.cron_expression) continue;
    auto schedule = CronSchedule::parse(*definition.cron_expression);
    if (!schedule) continue;
    const auto next =
        schedule->next_after(cron_base(definition.last_triggered_at, definition.created_at, now));
    if (!next || *next > now) continue;
    definition.last_triggered_at = time_stamp_text(*next);
    definition.updated_at = time_stamp_text(now);
    fired.push_back(definition.id);
  }
  return fired;
}

// Starts a job with the source "cron"; the job trigger of the run commands.
using JobCronTrigger = std::function<void(const std::string& job_id, const std::string& start)>;
// Starts a workflow run with the source "cron".
using WorkflowCronTrigger = std::function<void(const std::string& workflow_id, const std::string& start)>;

// Thread bodies; they end on a stop request or when their list's lock is poisoned.
void job_cron_scheduler_loop(const SharedPart<AutomationJobList>& jobs, EventSink* app,
                             const JobCronTrigger& trigger, std::chrono::milliseconds interval,
                             const std::stop_token& stop);
void workflow_cron_scheduler_loop(const SharedPart<AutomationWorkflowList>& workflows, EventSink* app,
                                  const WorkflowCronTrigger& trigger, std::chrono::milliseconds interval,
                                  const std::stop_token& stop);

// The job cron thread among the store's workers and the workflow cron thread
// on the program's automation threads; none in a process that only reads the
// stores.
Status spawn_job_cron_scheduler(core::AppStore& store, const EventSinkPtr& app,
                                std::chrono::milliseconds interval = kCronPassInterval);
Status spawn_workflow_cron_scheduler(const core::AppStore& store, const EventSinkPtr& app,
                                     std::chrono::milliseconds interval = kCronPassInterval);

}  // namespace quarrow::automation
