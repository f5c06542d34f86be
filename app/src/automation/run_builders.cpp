/*
 * Turns a job, a list of goal drafts or a workflow into a filled-in record that the caller still
 * has to store. Each create function takes one time stamp and hands it down to the goals or node
 * runs it makes, so the parts of a new record agree on their times. Ids come first because the
 * parts point back to their run. The first event is pushed near the end, and for automation runs
 * the statuses are synced after it, once every field they could depend on is set.
 */
#include "automation/run_builders.hpp"

#include <chrono>
#include <utility>

#include "automation/event_log.hpp"
#include "automation/internal/vocabularies.hpp"
#include "automation/rule_profile.hpp"
#include "automation/status_axes.hpp"
#include "automation/text_rules.hpp"
#include "automation/time_stamps.hpp"
#include "platform/ids.hpp"

namespace quarrow::automation {

namespace {

constexpr const char* kScheduledSummary = "Scheduled and waiting to start.";
constexpr const char* kImmediateSummary = "Queued to start immediately.";

// A queued goal of `run_id` without its task.
AutomationGoal queued_goal(const std::string& run_id, const std::string& now) {
  // Title, goal text, expected outcome, execution mode and rule config are left for the caller to
  // fill in. A job's single goal keeps the position the type starts with, while goals built from
  // drafts get theirs from the index.
  AutomationGoal goal;
  goal.id = make_id("auto-goal");
  goal.run_id = run_id;
  goal.resolution_code = "queued";
  goal.status = "queued";
  goal.status_summary = "Waiting to start.";
  // The goal's conversation is stored and loaded under this tab id, so goals that shared one would
  // also share their chat.
  goal.synthetic_terminal_tab_id = make_id("auto-tab");
  goal.updated_at = now;
  return goal;
}

// The id is made here, before any goal exists, because each goal copies it as its run_id.
AutomationRun new_run(const std::string& now) {
  AutomationRun run;
  run.id = make_id("auto-run");
  run.created_at = now;
  run.updated_at = now;
  return run;
}

// Goals are synced before the run that holds them, the same order the steering commands follow
// after a change.
void sync_statuses(AutomationRun& run) {
  for (AutomationGoal& goal : run.goals) sync_goal_status(goal);
  sync_run_status(run);
}

}  // namespace

bool starts_in_future(std::string_view start_time, SystemTime now) {
  auto start = read_time_stamp(start_time);
  if (!start) return false;
  using std::chrono::floor;
  using std::chrono::milliseconds;
  // Both times are cut to whole milliseconds before the subtraction. With now at 0.0001 s and the
  // start at 1.0009 s the cut values are 0 and 1000 ms, and a difference of exactly 1000 does not
  // count as future; 1001 would.
  return (floor<milliseconds>(*start) - floor<milliseconds>(now)).count() > 1000;
}

AutomationGoal build_goal_from_draft(AutomationGoalDraft draft, std::size_t index, const std::string& run_id,
                                     const std::string& now) {
  AutomationGoal goal = queued_goal(run_id, now);
  // The draft's own title wins over its goal text as the source. This has to come before the next
  // line, which moves draft.goal away.
  goal.title = derive_title_from_text(draft.title ? *draft.title : draft.goal);
  goal.goal = std::move(draft.goal);
  goal.expected_outcome = std::move(draft.expected_outcome);
  goal.execution_mode = normalize_execution_mode(draft.execution_mode);
  goal.position = index;
  goal.rule_config = draft.rule_config ? normalize_goal_rule_config(*draft.rule_config)
                                       : default_automation_goal_rule_config();
  return goal;
}

AutomationRun create_run_record(const AutomationJob& job, CreateAutomationRunFromJobRequest request,
                                std::uint64_t run_number) {
  const std::string now = now_time_stamp();
  AutomationRun run = new_run(now);

  // The overlay below assigns by key and needs an object, so defaults of another JSON type are
  // replaced by empty values.
  run.parameter_values =
      job.default_parameter_values.is_object() ? job.default_parameter_values : empty_parameter_values();
  AutomationParameterValues requested = normalize_parameter_values(std::move(request.parameter_values));
  // Requested values win key by key and the other defaults stay: defaults {a:1, b:2} with
  // requested {b:3, c:4} give {a:1, b:3, c:4}.
  for (auto& [key, value] : requested.items()) run.parameter_values[key] = std::move(value);
  // The request's mode takes precedence over the job's default, and whichever is chosen is
  // normalized.
  const std::string mode =
      normalize_execution_mode(request.execution_mode.value_or(job.default_execution_mode));
  // A job run always carries a start time: when normalizing yields none, the creation stamp stands
  // in, which then counts as not in the future.
  std::string start = normalize_optional_timestamp(std::move(request.scheduled_start_at)).value_or(now);
  const bool future = starts_in_future(start, std::chrono::system_clock::now());

  AutomationGoal goal = queued_goal(run.id, now);
  goal.title = job.name;
  goal.goal = job.goal;
  goal.expected_outcome = job.expected_outcome;
  goal.execution_mode = mode;
  goal.rule_config = normalize_goal_rule_config(job.rule_config);

  run.job_id = job.id;
  run.job_name = job.name;
  // This is a first value derived from the start time; trigger_scheduled_job replaces it with the
  // source its caller names.
  run.trigger_source = future ? "schedule" : "manual";
  run.run_number = run_number;
  run.permission_profile = normalize_permission_profile(job.permission_profile);
  run.workspace_id = job.workspace_id;
  run.project_root = job.project_root;
  run.project_name = job.project_name;
  run.rule_profile_id = kDefaultRuleProfileId;
  // Delayed and immediate runs are told apart by this code and the summary, while the status set
  // below is "scheduled" for both.
  run.resolution_code = future ? "scheduled" : "queued";
  run.status_summary = future ? kScheduledSummary : kImmediateSummary;
  run.status = "scheduled";
  run.scheduled_start_at = std::move(start);
  run.goals.push_back(std::move(goal));
  push_automation_event(run, std::nullopt, "info", "Run created",
                        future ? "The CLI automation run is queued and will start at the scheduled time."
                               : "The CLI automation run is queued and will start immediately.");
  sync_statuses(run);
  return run;
}

AutomationRun create_draft_or_scheduled_run(CreateAutomationRunRequest request) {
  const std::string now = now_time_stamp();
  AutomationRun run = new_run(now);
  run.scheduled_start_at = normalize_optional_timestamp(std::move(request.scheduled_start_at));
  const bool scheduled = run.scheduled_start_at.has_value();

  run.goals.reserve(request.goals.size());
  // The loop index becomes the goal's position, so goals keep the order of the request, counted
  // from 0. Each draft is moved out and must not be read again afterwards.
  for (std::size_t i = 0; i < request.goals.size(); ++i) {
    run.goals.push_back(build_goal_from_draft(std::move(request.goals[i]), i, run.id, now));
  }
  run.workspace_id = std::move(request.workspace_id);
  run.project_root = std::move(request.project_root);
  run.project_name = std::move(request.project_name);
  run.rule_profile_id = request.rule_profile_id.value_or(std::string(kDefaultRuleProfileId));
  run.lifecycle_status = scheduled ? "queued" : "stopped";
  run.resolution_code = scheduled ? "scheduled" : "draft";
  run.status_summary = scheduled ? kScheduledSummary : "Saved as draft.";
  // After the sync below, create_automation_run reads this status to decide whether the run gets a
  // worker.
  run.status = scheduled ? "scheduled" : "draft";
  push_automation_event(run, std::nullopt, "info", "Run created",
                        scheduled ? "The automation run is queued and will start at the scheduled time."
                                  : "The automation run is saved as a draft and can be started manually.");
  sync_statuses(run);
  return run;
}

// Returns one queued node run per node, in the order of `nodes`. The workflow run's id is not
// known here, so the caller has to set workflow_run_id on each of them.
std::vector<AutomationWorkflowNodeRun> build_workflow_node_runs(
    const std::vector<AutomationWorkflowNode>& nodes, const std::string& now) {
  std::vector<AutomationWorkflowNodeRun> runs;
  runs.reserve(nodes.size());
  for (const AutomationWorkflowNode& node : nodes) {
    AutomationWorkflowNodeRun run;
    run.id = make_id("wf-node-run");
    run.node_id = node.id;
    run.label = node.label;
    run.goal = node.goal;
    run.status = "queued";
    run.status_summary = "Waiting for dependency resolution.";
    run.updated_at = now;
    runs.push_back(std::move(run));
  }
  return runs;
}

AutomationWorkflowRun create_workflow_run_record(const AutomationWorkflow& workflow,
                                                 CreateAutomationWorkflowRunRequest request) {
  const std::string now = now_time_stamp();
  AutomationWorkflowRun run;
  // Unlike a run made from a job, a workflow run keeps an empty start time when none was asked
  // for, and is then treated as immediate.
  run.scheduled_start_at = normalize_optional_timestamp(std::move(request.scheduled_start_at));
  const bool future =
      run.scheduled_start_at && starts_in_future(*run.scheduled_start_at, std::chrono::system_clock::now());
  run.id = make_id("wf-run");
  run.workflow_id = workflow.id;
  run.workflow_name = workflow.name;
  run.shared_terminal_tab_id = make_id("wf-tab");
  run.node_runs = build_workflow_node_runs(workflow.nodes, now);
  // Second pass over the node runs, possible only now that run.id exists. The entry node gets a
  // different summary but stays "queued" like the others; if no node has the entry id, all keep
  // the waiting text.
  for (AutomationWorkflowNodeRun& node_run : run.node_runs) {
    node_run.workflow_run_id = run.id;
    if (node_run.node_id == workflow.entry_node_id)
      node_run.status_summary = "Ready to run as the entry node.";
  }
  run.trigger_source = future ? "schedule" : "manual";
  run.workspace_id = workflow.workspace_id;
  run.project_root = workflow.project_root;
  run.project_name = workflow.project_name;
  run.status = "scheduled";
  run.status_summary = future ? kScheduledSummary : kImmediateSummary;
  run.entry_node_id = workflow.entry_node_id;
  // Progress through the workflow begins at its entry node, so both ids start out equal.
  run.current_node_id = workflow.entry_node_id;
  run.email_notification_enabled = workflow.email_notification_enabled;
  run.created_at = now;
  run.updated_at = now;
  push_workflow_event(run, std::nullopt, "info", "Workflow run created",
                      future ? "The workflow run is queued and will start at the scheduled time."
                             : "The workflow run is queued and will start immediately.");
  return run;
}

}  // namespace quarrow::automation
