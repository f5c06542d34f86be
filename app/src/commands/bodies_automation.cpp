// Command bodies of the automation commands.

#include "commands/command_bodies.hpp"
#include "records/settings_records.hpp"

namespace quarrow::commands {

namespace {

// The `config` argument: the settings' own reader, object or array form.
Expected<std::any> read_notification_config(const Json& value) {
  // The parser takes the raw JSON value, so the choice between the object and the array form is
  // made there. Its error is passed on as the argument's error and no half-read config leaves this
  // function.
  auto config = records::deserialize_notification_config_from_value(value);
  if (!config) return Error{config.error()};
  // std::any hides the type, and it can be taken out again just as records::NotificationConfig,
  // the exact type stored here.
  return std::any(std::move(*config));
}

}  // namespace

// The bool exists so that its initializer runs register_record_argument during static
// initialization. Nothing reads it, hence maybe_unused. The record's own name is the key, so it
// must match the name under which the argument type is looked up.
[[maybe_unused]] static const bool notification_config_argument =
    register_record_argument(records::Record<records::NotificationConfig>::name, &read_notification_config);

// Each line supplies the body that command_bodies.hpp declares with body_ in front of the name. A
// hand-written body must replace its line, since keeping both would define the function twice.
QUARROW_NOT_AVAILABLE_YET(list_automation_jobs);
QUARROW_NOT_AVAILABLE_YET(get_automation_job);
QUARROW_NOT_AVAILABLE_YET(create_automation_job);
QUARROW_NOT_AVAILABLE_YET(update_automation_job);
QUARROW_NOT_AVAILABLE_YET(delete_automation_job);
QUARROW_NOT_AVAILABLE_YET(list_automation_workflows);
QUARROW_NOT_AVAILABLE_YET(get_automation_workflow);
QUARROW_NOT_AVAILABLE_YET(create_automation_workflow);
QUARROW_NOT_AVAILABLE_YET(update_automation_workflow);
QUARROW_NOT_AVAILABLE_YET(delete_automation_workflow);
QUARROW_NOT_AVAILABLE_YET(list_automation_runs);
QUARROW_NOT_AVAILABLE_YET(list_automation_job_runs);
QUARROW_NOT_AVAILABLE_YET(get_automation_run_detail);
QUARROW_NOT_AVAILABLE_YET(list_automation_workflow_runs);
QUARROW_NOT_AVAILABLE_YET(get_automation_workflow_run_detail);
QUARROW_NOT_AVAILABLE_YET(get_automation_rule_profile);
QUARROW_NOT_AVAILABLE_YET(update_automation_rule_profile);
QUARROW_NOT_AVAILABLE_YET(update_automation_goal_rule_config);
QUARROW_NOT_AVAILABLE_YET(create_automation_run);
QUARROW_NOT_AVAILABLE_YET(create_automation_run_from_job);
QUARROW_NOT_AVAILABLE_YET(create_automation_workflow_run);
QUARROW_NOT_AVAILABLE_YET(start_automation_run);
QUARROW_NOT_AVAILABLE_YET(pause_automation_run);
QUARROW_NOT_AVAILABLE_YET(resume_automation_run);
QUARROW_NOT_AVAILABLE_YET(resume_automation_workflow_run);
QUARROW_NOT_AVAILABLE_YET(restart_automation_run);
QUARROW_NOT_AVAILABLE_YET(pause_automation_goal);
QUARROW_NOT_AVAILABLE_YET(resume_automation_goal);
QUARROW_NOT_AVAILABLE_YET(cancel_automation_run);
QUARROW_NOT_AVAILABLE_YET(delete_automation_run);
QUARROW_NOT_AVAILABLE_YET(cancel_automation_workflow_run);
QUARROW_NOT_AVAILABLE_YET(delete_automation_workflow_run);
QUARROW_NOT_AVAILABLE_YET(send_test_email_notification);

}  // namespace quarrow::commands
