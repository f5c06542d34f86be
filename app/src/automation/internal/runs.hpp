#pragma once
// One unattended automation run (automation-runs.json, newest first): where it
// works, how it was started, its status axes and status word, the evidence of
// its latest judged goal, its goals and its event log.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "automation/internal/events.hpp"
#include "automation/internal/goals.hpp"
#include "automation/internal/run_state.hpp"
#include "automation/internal/vocabularies.hpp"
#include "automation/parameters.hpp"
#include "records/record_kit.hpp"

namespace quarrow::automation {

// A goal id that no stored run holds.
inline constexpr const char* kGoalNotFound = "Automation goal not found.";

// `scheduledStartAt`, `startedAt`, `completedAt` and `summary` may be left
// out of an object but must be present, as null, in the array form.
struct AutomationRun : AutomationRunState {
  std::string id;
  std::optional<std::string> job_id;
  std::optional<std::string> job_name;
  std::optional<std::string> trigger_source;  // "manual", "cron", "workflow"
  std::optional<std::uint64_t> run_number;
  std::optional<std::string> workflow_run_id;
  std::optional<std::string> workflow_node_id;
  std::string permission_profile = "standard";
  AutomationParameterValues parameter_values = records::Json::object();
  std::string workspace_id;
  std::string project_root;
  std::string project_name;
  std::string rule_profile_id;
  std::optional<std::string> scheduled_start_at;
  std::optional<std::string> started_at;
  std::optional<std::string> completed_at;
  std::optional<std::string> summary;
  std::string created_at;
  std::string updated_at;
  std::vector<AutomationGoal> goals;
  std::vector<AutomationEvent> events;  // newest first

  bool operator==(const AutomationRun&) const = default;
};

}  // namespace quarrow::automation

template <>
struct quarrow::records::Record<quarrow::automation::AutomationRun> {
  static constexpr std::string_view name = "AutomationRun";
  static constexpr auto fields() {
    namespace qa = quarrow::automation;
    using R = qa::AutomationRun;
    return concat_fields(
        FieldList{
            field("id", &R::id), field("jobId", &R::job_id, use_default),
            field("jobName", &R::job_name, use_default),
            field("triggerSource", &R::trigger_source, use_default),
            field("runNumber", &R::run_number, use_default),
            field("workflowRunId", &R::workflow_run_id, use_default),
            field("workflowNodeId", &R::workflow_node_id, use_default),
            field("permissionProfile", &R::permission_profile, &qa::default_permission_profile_standard),
            field_as<qa::ParameterValuesCodec>("parameterValues", &R::parameter_values,
                                               &qa::empty_parameter_values),
            field("workspaceId", &R::workspace_id), field("projectRoot", &R::project_root),
            field("projectName", &R::project_name), field("ruleProfileId", &R::rule_profile_id)},
        qa::field_lists::run_state<R>(),
        FieldList{field("scheduledStartAt", &R::scheduled_start_at), field("startedAt", &R::started_at),
                  field("completedAt", &R::completed_at), field("summary", &R::summary),
                  field("createdAt", &R::created_at), field("updatedAt", &R::updated_at),
                  field("goals", &R::goals, use_default), field("events", &R::events, use_default)});
  }
};
