/*
 * Turns drafts into jobs, evens out jobs that are already stored, and reads a rule config that may
 * be null. Creating and updating share one set of field rules and differ in identity, times and
 * the last trigger. Both check the cron expression first, as the only step here that can fail.
 */
#include "automation/jobs.hpp"

#include <utility>

#include "automation/text_rules.hpp"
#include "automation/time_stamps.hpp"
#include "platform/ids.hpp"
#include "records/record_helpers.hpp"

namespace quarrow::automation {

namespace {

std::vector<AutomationParameterDefinition> normalize_definitions(
    std::vector<AutomationParameterDefinition> definitions) {
  for (auto& d : definitions) d = normalize_parameter_definition(std::move(d));
  return definitions;
}

// The field rules both builders apply; the cron expression is already checked.
AutomationJobDraft normalize_job_draft(AutomationJobDraft d, std::optional<std::string> cron) {
  d.workspace_id = trimmed_or_default(d.workspace_id, "workspace");
  d.project_root = records::trim_unicode_whitespace(d.project_root);
  d.project_name = trimmed_or_default(d.project_name, "Workspace");
  // A blank name falls back to a title made from the goal, so this needs `d.goal` to be still in
  // place.
  d.name = trimmed_or_default(d.name, derive_title_from_text(d.goal));
  d.description = normalize_optional_text(std::move(d.description));
  d.goal = records::trim_unicode_whitespace(d.goal);
  d.expected_outcome = records::trim_unicode_whitespace(d.expected_outcome);
  d.default_execution_mode = normalize_execution_mode(d.default_execution_mode);
  d.permission_profile = normalize_permission_profile(d.permission_profile);
  d.rule_config = normalize_goal_rule_config(d.rule_config);
  d.parameter_definitions = normalize_definitions(std::move(d.parameter_definitions));
  d.default_parameter_values = normalize_parameter_values(std::move(d.default_parameter_values));
  // Replaces the raw text still in the draft with the checked form the caller passed in.
  d.cron_expression = std::move(cron);
  return d;
}

}  // namespace

Expected<AutomationJob> create_job_from_draft(AutomationJobDraft draft) {
  const std::string now = now_time_stamp();
  auto cron = normalize_cron_expression(draft.cron_expression);
  if (!cron) return Error{cron.error()};
  AutomationJob job;
  // Assigning to the base part fills the inherited draft fields only; id and times are set
  // separately below.
  static_cast<AutomationJobDraft&>(job) = normalize_job_draft(std::move(draft), std::move(*cron));
  job.id = make_id("auto-job");
  job.created_at = now;
  job.updated_at = now;
  return job;
}

Expected<AutomationJob> update_job_from_draft(const AutomationJob& stored, AutomationJobDraft draft) {
  auto cron = normalize_cron_expression(draft.cron_expression);
  if (!cron) return Error{cron.error()};
  // Must be worked out before `*cron` is moved from below. It compares the normalised form, not
  // the text as typed.
  const bool schedule_unchanged = *cron == stored.cron_expression;
  AutomationJob job;
  static_cast<AutomationJobDraft&>(job) = normalize_job_draft(std::move(draft), std::move(*cron));
  job.id = stored.id;
  job.created_at = stored.created_at;
  // A new schedule starts without a last trigger. Renaming a job on "0 9 * * *" keeps the stamp;
  // changing it to "0 10 * * *" drops it.
  if (schedule_unchanged) job.last_triggered_at = stored.last_triggered_at;
  job.updated_at = now_time_stamp();
  return job;
}

// Works in place and leaves ids and times alone, so evening out a job does not make it look
// edited.
void normalize_automation_jobs(std::vector<AutomationJob>& jobs) {
  for (AutomationJob& job : jobs) {
    job.name = trimmed_or_default(job.name, derive_title_from_text(job.goal));
    job.project_name = trimmed_or_default(job.project_name, "Workspace");
    job.default_execution_mode = normalize_execution_mode(job.default_execution_mode);
    job.permission_profile = normalize_permission_profile(job.permission_profile);
    job.rule_config = normalize_goal_rule_config(job.rule_config);
    // Uses the variant for stored text, which returns no error, so one bad expression does not
    // stop the loop.
    job.cron_expression = normalize_stored_cron_expression(std::move(job.cron_expression), "job " + job.id);
    job.parameter_definitions = normalize_definitions(std::move(job.parameter_definitions));
  }
}

void RuleConfigOrDefaultCodec::read_text(records::TextReader& r, AutomationGoalRuleConfig& out) {
  // No other JSON value starts with n, so one peeked character decides. The n is consumed and
  // "ull" must follow; any other value goes to the ordinary codec with its first character unread.
  if (r.peek_skip_ws() == 'n') {
    r.bump();
    r.parse_ident("ull");
    out = default_automation_goal_rule_config();
    return;
  }
  records::Codec<AutomationGoalRuleConfig>::read_text(r, out);
}

void RuleConfigOrDefaultCodec::read_value(const records::Json& v, AutomationGoalRuleConfig& out) {
  // Has to give the same result for null as the text reader above.
  if (v.is_null()) {
    out = default_automation_goal_rule_config();
    return;
  }
  records::Codec<AutomationGoalRuleConfig>::read_value(v, out);
}

void RuleConfigOrDefaultCodec::write(records::JsonWriter& w, const AutomationGoalRuleConfig& v) {
  // A config read from null is written out in full as the default, not as null.
  records::Codec<AutomationGoalRuleConfig>::write(w, v);
}

}  // namespace quarrow::automation
