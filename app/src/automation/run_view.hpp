/*
 * Flattens an automation run into one record and describes how that record becomes JSON.
 * build_automation_run_view fills the struct from a run, and the Record specialisation at the end
 * pairs its members, inherited state included, with camelCase keys. The two lists are kept in step
 * by hand: a member added to the struct without an entry in fields() does not reach the output.
 */
#pragma once
// The flat view of one run that the page's run lists and details receive: the
// run's own fields, its display status and a few fields of its first goal. It
// is only written, never read back.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "automation/internal/run_state.hpp"
#include "automation/internal/runs.hpp"
#include "automation/parameters.hpp"
#include "records/record_kit.hpp"

namespace quarrow::automation {

// The run's state fields come from its AutomationRunState, the rest below.
struct AutomationRunView : AutomationRunState {
  std::string id;
  std::optional<std::string> job_id;
  std::string job_name;
  std::string project_name;
  std::string project_root;
  std::string workspace_id;
  std::string execution_mode;
  std::string permission_profile;
  std::string trigger_source;
  std::optional<std::uint64_t> run_number;
  // Goes out beside the inherited status and can differ from it. By the rules in status_axes.cpp,
  // a stopped run that waits for a human has the status "paused", while display_status gives
  // "blocked".
  std::string display_status;
  std::optional<std::string> summary;
  std::optional<std::string> requires_attention_reason;
  std::vector<std::string> relevant_files;
  // Optional, so that an exit code of 0 stays distinct from having no exit code.
  std::optional<std::int32_t> last_exit_code;
  std::optional<std::string> terminal_tab_id;
  // Starts as an empty JSON object, so a view whose values were not set still holds an object
  // here.
  AutomationParameterValues parameter_values = records::Json::object();
  std::optional<std::string> scheduled_start_at;
  std::optional<std::string> started_at;
  std::optional<std::string> completed_at;
  std::string created_at;
  std::string updated_at;
};

// The goal with the smallest position, the earliest in the list among equals;
// none for a run without goals.
const AutomationGoal* first_goal(const AutomationRun& run);

AutomationRunView build_automation_run_view(const AutomationRun& run);

}  // namespace quarrow::automation

// Stands outside quarrow::automation because an explicit specialisation has to be declared in a
// namespace that encloses the primary template, which lives in quarrow::records.
template <>
struct quarrow::records::Record<quarrow::automation::AutomationRunView> {
  static constexpr std::string_view name = "AutomationRunView";
  static constexpr auto fields() {
    namespace qa = quarrow::automation;
    using V = qa::AutomationRunView;
    // Entries such as &V::status name members inherited from AutomationRunState, so their type is
    // a pointer to a member of that base, not of V; field() has to accept both.
    return FieldList{field("id", &V::id),
                     field("jobId", &V::job_id),
                     field("jobName", &V::job_name),
                     field("projectName", &V::project_name),
                     field("projectRoot", &V::project_root),
                     field("workspaceId", &V::workspace_id),
                     field("executionMode", &V::execution_mode),
                     field("permissionProfile", &V::permission_profile),
                     field("triggerSource", &V::trigger_source),
                     field("runNumber", &V::run_number),
                     field("status", &V::status),
                     field("displayStatus", &V::display_status),
                     field("lifecycleStatus", &V::lifecycle_status),
                     field("outcomeStatus", &V::outcome_status),
                     field("attentionStatus", &V::attention_status),
                     field("resolutionCode", &V::resolution_code),
                     field("statusSummary", &V::status_summary),
                     field("summary", &V::summary),
                     field("requiresAttentionReason", &V::requires_attention_reason),
                     field("objectiveSignals", &V::objective_signals),
                     field("judgeAssessment", &V::judge_assessment),
                     field("validationResult", &V::validation_result),
                     field("relevantFiles", &V::relevant_files),
                     field("lastExitCode", &V::last_exit_code),
                     field("terminalTabId", &V::terminal_tab_id),
                     field_as<qa::ParameterValuesCodec>("parameterValues", &V::parameter_values),
                     field("scheduledStartAt", &V::scheduled_start_at),
                     field("startedAt", &V::started_at),
                     field("completedAt", &V::completed_at),
                     field("createdAt", &V::created_at),
                     field("updatedAt", &V::updated_at)};
  }
};
