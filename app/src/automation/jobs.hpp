#pragma once
// Automation jobs: the stored job (automation-jobs.json, newest first), the
// draft the page sends to create or edit one, the two builders and the repair
// of jobs read from the store. The record kit reads and writes both records.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/internal/vocabularies.hpp"
#include "automation/parameters.hpp"
#include "automation/rule_profile.hpp"
#include "platform/expected.hpp"
#include "records/record_kit.hpp"

namespace quarrow::automation {

// What the page sends to create or edit a job: the job's keys without `id`,
// `lastTriggeredAt`, `createdAt` and `updatedAt`.
struct AutomationJobDraft {
  std::string workspace_id;
  std::string project_root;
  std::string project_name;
  std::string name;
  std::optional<std::string> description;
  std::string goal;
  std::string expected_outcome;
  std::string default_execution_mode = "auto";
  std::string permission_profile = "standard";
  AutomationGoalRuleConfig rule_config;
  std::vector<AutomationParameterDefinition> parameter_definitions;
  AutomationParameterValues default_parameter_values = records::Json::object();
  std::optional<std::string> cron_expression;
  bool email_notification_enabled = false;
  bool enabled = true;

  bool operator==(const AutomationJobDraft&) const = default;
};

// A stored job: the draft's fields with its identity and times (written in the
// stored order, see its record below).
struct AutomationJob : AutomationJobDraft {
  std::string id;
  std::optional<std::string> last_triggered_at;
  std::string created_at;
  std::string updated_at;

  bool operator==(const AutomationJob&) const = default;
};

// A new job: new id, both times now, limits bounded, cron expression checked
// ("Invalid cron expression: ..." otherwise).
Expected<AutomationJob> create_job_from_draft(AutomationJobDraft draft);
// The replacement of `stored`: its id and creation time, and its last firing
// only while the schedule stays byte for byte the same.
Expected<AutomationJob> update_job_from_draft(const AutomationJob& stored, AutomationJobDraft draft);
// The repair of jobs read from the store. A stored schedule the parser now
// refuses is kept as it is (the scheduler skips it), with one line on stderr.
void normalize_automation_jobs(std::vector<AutomationJob>& jobs);

// A stored job's `ruleConfig`: null reads as the default config.
struct RuleConfigOrDefaultCodec {
  static void read_text(records::TextReader& r, AutomationGoalRuleConfig& out);
  static void read_value(const records::Json& v, AutomationGoalRuleConfig& out);
  static void write(records::JsonWriter& w, const AutomationGoalRuleConfig& v);
  static records::Json shape(records::ShapeBook& book) {
    return records::Codec<std::optional<AutomationGoalRuleConfig>>::shape(book);
  }
};

}  // namespace quarrow::automation

namespace quarrow::automation::field_lists {

// The keys a job shares with its draft, from `workspaceId` to `cronExpression`.
template <class J, class RuleConfigCodec>
constexpr auto job_definition() {
  using namespace quarrow::records;
  return FieldList{field("workspaceId", &J::workspace_id),
                   field("projectRoot", &J::project_root),
                   field("projectName", &J::project_name),
                   field("name", &J::name),
                   field("description", &J::description, use_default),
                   field("goal", &J::goal),
                   field("expectedOutcome", &J::expected_outcome),
                   field("defaultExecutionMode", &J::default_execution_mode, &default_execution_mode_auto),
                   field("permissionProfile", &J::permission_profile, &default_permission_profile_standard),
                   field_as<RuleConfigCodec>("ruleConfig", &J::rule_config, use_default),
                   field("parameterDefinitions", &J::parameter_definitions, use_default),
                   field_as<ParameterValuesCodec>("defaultParameterValues", &J::default_parameter_values,
                                                  &empty_parameter_values),
                   field("cronExpression", &J::cron_expression, use_default)};
}

template <class J>
constexpr auto job_switches() {
  using namespace quarrow::records;
  return FieldList{field("emailNotificationEnabled", &J::email_notification_enabled, use_default),
                   field("enabled", &J::enabled, [] { return true; })};
}

}  // namespace quarrow::automation::field_lists

template <>
struct quarrow::records::Record<quarrow::automation::AutomationJob> {
  static constexpr std::string_view name = "AutomationJob";
  static constexpr auto fields() {
    namespace qa = quarrow::automation;
    using J = qa::AutomationJob;
    return concat_fields(FieldList{field("id", &J::id)},
                         qa::field_lists::job_definition<J, qa::RuleConfigOrDefaultCodec>(),
                         FieldList{field("lastTriggeredAt", &J::last_triggered_at, use_default)},
                         qa::field_lists::job_switches<J>(),
                         FieldList{field("createdAt", &J::created_at), field("updatedAt", &J::updated_at)});
  }
};

template <>
struct quarrow::records::Record<quarrow::automation::AutomationJobDraft> {
  static constexpr std::string_view name = "AutomationJobDraft";
  static constexpr auto fields() {
    namespace qa = quarrow::automation;
    using D = qa::AutomationJobDraft;
    return concat_fields(qa::field_lists::job_definition<D, Codec<qa::AutomationGoalRuleConfig>>(),
                         qa::field_lists::job_switches<D>());
  }
};
