/*
 * Each request is a plain struct plus a Record specialization whose field list ties the wire names
 * to the members, so one list drives both the object and the array form. The list's order is the
 * array's order: inserting or moving a field shifts the meaning of array arguments. A field given
 * a default may be left out, while one listed without a default has to be there in the array form,
 * even if it is null.
 */
#pragma once
// The three requests that start automation work (an ad-hoc run of goals, a run
// of a saved job, a run of a saved workflow) and the goal draft of the first.
// The record kit reads them (object or array form) from command arguments.

#include <optional>
#include <string>
#include <vector>

#include "automation/internal/vocabularies.hpp"
#include "automation/parameters.hpp"
#include "automation/rule_profile.hpp"
#include "records/record_kit.hpp"

namespace quarrow::automation {

struct AutomationGoalDraft {
  // Must be present (null allowed) in the array form.
  std::optional<std::string> title;
  std::string goal;
  std::string expected_outcome;
  // Applies to drafts built in code; a read that lacks the field takes default_execution_mode_auto
  // instead, so the two have to agree.
  std::string execution_mode = "auto";
  std::optional<AutomationGoalRuleConfig> rule_config;
};

struct CreateAutomationRunRequest {
  std::string workspace_id;
  std::string project_root;
  std::string project_name;
  // Must be present (null allowed) in the array form.
  std::optional<std::string> scheduled_start_at;
  std::optional<std::string> rule_profile_id;
  std::vector<AutomationGoalDraft> goals;
};

struct CreateAutomationRunFromJobRequest {
  std::string job_id;
  std::optional<std::string> scheduled_start_at;
  // Stays empty when the request names no mode, unlike the goal draft, which falls back to "auto";
  // this keeps "not given" distinct from a chosen mode.
  std::optional<std::string> execution_mode;
  // Starts as an empty object, not JSON null, so code that builds the request without parameters
  // still holds an object.
  AutomationParameterValues parameter_values = records::Json::object();
};

struct CreateAutomationWorkflowRunRequest {
  std::string workflow_id;
  std::optional<std::string> scheduled_start_at;
};

}  // namespace quarrow::automation

template <>
struct quarrow::records::Record<quarrow::automation::AutomationGoalDraft> {
  static constexpr std::string_view name = "AutomationGoalDraft";
  static constexpr auto fields() {
    namespace qa = quarrow::automation;
    using G = qa::AutomationGoalDraft;
    // For example, the array [null, "Fix build", "Tests pass"] gives no title, the goal "Fix
    // build", the outcome "Tests pass", the mode "auto" and no rule config.
    return FieldList{field("title", &G::title), field("goal", &G::goal),
                     field("expectedOutcome", &G::expected_outcome),
                     field("executionMode", &G::execution_mode, &qa::default_execution_mode_auto),
                     field("ruleConfig", &G::rule_config, use_default)};
  }
};

template <>
struct quarrow::records::Record<quarrow::automation::CreateAutomationRunRequest> {
  static constexpr std::string_view name = "CreateAutomationRunRequest";
  static constexpr auto fields() {
    using R = quarrow::automation::CreateAutomationRunRequest;
    return FieldList{field("workspaceId", &R::workspace_id),
                     field("projectRoot", &R::project_root),
                     field("projectName", &R::project_name),
                     field("scheduledStartAt", &R::scheduled_start_at),
                     field("ruleProfileId", &R::rule_profile_id, use_default),
                     field("goals", &R::goals)};
  }
};

template <>
struct quarrow::records::Record<quarrow::automation::CreateAutomationRunFromJobRequest> {
  static constexpr std::string_view name = "CreateAutomationRunFromJobRequest";
  static constexpr auto fields() {
    namespace qa = quarrow::automation;
    using R = qa::CreateAutomationRunFromJobRequest;
    // Only the job id lacks a default. The parameter values go through their own codec, and a
    // missing field becomes what empty_parameter_values gives.
    return FieldList{field("jobId", &R::job_id),
                     field("scheduledStartAt", &R::scheduled_start_at, use_default),
                     field("executionMode", &R::execution_mode, use_default),
                     field_as<qa::ParameterValuesCodec>("parameterValues", &R::parameter_values,
                                                        &qa::empty_parameter_values)};
  }
};

template <>
struct quarrow::records::Record<quarrow::automation::CreateAutomationWorkflowRunRequest> {
  static constexpr std::string_view name = "CreateAutomationWorkflowRunRequest";
  static constexpr auto fields() {
    using R = quarrow::automation::CreateAutomationWorkflowRunRequest;
    // The start time has a default here, unlike in CreateAutomationRunRequest, so an array holding
    // just the workflow id is enough.
    return FieldList{field("workflowId", &R::workflow_id),
                     field("scheduledStartAt", &R::scheduled_start_at, use_default)};
  }
};
