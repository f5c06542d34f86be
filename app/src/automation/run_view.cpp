/*
 * Flattens a run and its first goal into the single record used for lists and details. It only
 * reads the run and copies values out, filling gaps with defaults when the run has no goal.
 */
#include "automation/run_view.hpp"

#include "automation/status_axes.hpp"

namespace quarrow::automation {

// The strict comparison keeps the earlier goal on a tie: positions 2, 1, 1 give the second
// element. The result is null without goals and otherwise points into the run.
const AutomationGoal* first_goal(const AutomationRun& run) {
  const AutomationGoal* first = nullptr;
  for (const AutomationGoal& goal : run.goals) {
    if (!first || goal.position < first->position) first = &goal;
  }
  return first;
}

AutomationRunView build_automation_run_view(const AutomationRun& run) {
  const AutomationGoal* goal = first_goal(run);
  AutomationRunView v;
  // Copies the whole AutomationRunState part at once, so its fields need no lines of their own
  // here.
  static_cast<AutomationRunState&>(v) = run;
  v.id = run.id;
  v.job_id = run.job_id;
  // Falls back from the job's name to the first goal's title, then to the project name.
  v.job_name = run.job_name ? *run.job_name : goal ? goal->title : run.project_name;
  v.project_name = run.project_name;
  v.project_root = run.project_root;
  v.workspace_id = run.workspace_id;
  v.execution_mode = goal ? goal->execution_mode : "auto";
  v.permission_profile = run.permission_profile;
  v.trigger_source = run.trigger_source.value_or("manual");
  v.run_number = run.run_number;
  // A stopped draft shows "draft", like its status word.
  v.display_status =
      display_status(run.lifecycle_status, run.outcome_status, run.attention_status, run.resolution_code);
  v.summary = run.summary;
  if (goal) {
    v.requires_attention_reason = goal->requires_attention_reason;
    v.relevant_files = goal->relevant_files;
    v.last_exit_code = goal->last_exit_code;
    v.terminal_tab_id = goal->synthetic_terminal_tab_id;
  }
  v.parameter_values = run.parameter_values;
  v.scheduled_start_at = run.scheduled_start_at;
  v.started_at = run.started_at;
  v.completed_at = run.completed_at;
  v.created_at = run.created_at;
  v.updated_at = run.updated_at;
  return v;
}

}  // namespace quarrow::automation
