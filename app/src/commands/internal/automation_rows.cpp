// Automation: jobs, workflows, runs and the rule profile.

#include "automation/job_commands.hpp"
#include "automation/rule_profile_commands.hpp"
#include "automation/run_commands.hpp"
#include "automation/workflow_commands.hpp"
#include "automation/workflow_run_commands.hpp"
#include "commands/command_kit.hpp"
#include "commands/internal/command_rows.hpp"

namespace quarrow::commands {

// Returns the rows that tie automation command names to the functions answering them. Each row
// gives the function as a template argument, then the command's name, a tag and the names of what
// the command takes. The call only builds and returns the list: it runs no automation and keeps
// nothing between calls. Every row here carries the Sync tag, none is wrapped in answered_within,
// and each command name is spelled like its function.
std::vector<CommandSpec> automation_rows() {
  // Renaming a function breaks this unit at compile time, but the string beside it is separate
  // text that must be changed by hand, along with whoever calls the command by that name. The
  // vector keeps the rows in the order written, so moving a row moves it in the registration order
  // too. Runs and workflow runs are told apart by key: pause_automation_run names runId,
  // resume_automation_workflow_run names workflowRunId. Updates of a job, a workflow or the rule
  // profile name a revision after the new content, while update_automation_goal_rule_config names
  // only the goal and its config.
  return {
      command<&automation::list_automation_jobs>("list_automation_jobs", Sync),
      command<&automation::get_automation_job>("get_automation_job", Sync, "jobId"),
      command<&automation::create_automation_job>("create_automation_job", Sync, "job"),
      command<&automation::update_automation_job>("update_automation_job", Sync, "jobId", "job", "revision"),
      command<&automation::delete_automation_job>("delete_automation_job", Sync, "jobId"),
      command<&automation::list_automation_workflows>("list_automation_workflows", Sync),
      command<&automation::get_automation_workflow>("get_automation_workflow", Sync, "workflowId"),
      command<&automation::create_automation_workflow>("create_automation_workflow", Sync, "workflow"),
      command<&automation::update_automation_workflow>("update_automation_workflow", Sync, "workflowId",
                                                       "workflow", "revision"),
      command<&automation::delete_automation_workflow>("delete_automation_workflow", Sync, "workflowId"),
      command<&automation::list_automation_runs>("list_automation_runs", Sync),
      command<&automation::list_automation_job_runs>("list_automation_job_runs", Sync, "jobId"),
      command<&automation::get_automation_run_detail>("get_automation_run_detail", Sync, "runId"),
      command<&automation::list_automation_workflow_runs>("list_automation_workflow_runs", Sync,
                                                          "workflowId"),
      command<&automation::get_automation_workflow_run_detail>("get_automation_workflow_run_detail", Sync,
                                                               "workflowRunId"),
      command<&automation::get_automation_rule_profile>("get_automation_rule_profile", Sync),
      command<&automation::get_automation_rule_profile_revision>("get_automation_rule_profile_revision",
                                                                 Sync),
      command<&automation::update_automation_rule_profile>("update_automation_rule_profile", Sync, "profile",
                                                           "revision"),
      command<&automation::update_automation_goal_rule_config>("update_automation_goal_rule_config", Sync,
                                                               "goalId", "ruleConfig"),
      command<&automation::create_automation_run>("create_automation_run", Sync, "request"),
      command<&automation::create_automation_run_from_job>("create_automation_run_from_job", Sync, "request"),
      command<&automation::create_automation_workflow_run>("create_automation_workflow_run", Sync, "request"),
      command<&automation::start_automation_run>("start_automation_run", Sync, "runId"),
      command<&automation::pause_automation_run>("pause_automation_run", Sync, "runId"),
      command<&automation::resume_automation_run>("resume_automation_run", Sync, "runId"),
      command<&automation::resume_automation_workflow_run>("resume_automation_workflow_run", Sync,
                                                           "workflowRunId"),
      command<&automation::restart_automation_run>("restart_automation_run", Sync, "runId"),
      command<&automation::pause_automation_goal>("pause_automation_goal", Sync, "goalId"),
      command<&automation::resume_automation_goal>("resume_automation_goal", Sync, "goalId"),
      command<&automation::cancel_automation_run>("cancel_automation_run", Sync, "runId"),
      command<&automation::delete_automation_run>("delete_automation_run", Sync, "runId"),
      command<&automation::cancel_automation_workflow_run>("cancel_automation_workflow_run", Sync,
                                                           "workflowRunId"),
      command<&automation::delete_automation_workflow_run>("delete_automation_workflow_run", Sync,
                                                           "workflowRunId"),
  };
}

}  // namespace quarrow::commands
