// Automation jobs: the stored record as the job store reads and writes it, the
// builders' field rules, schedules kept or cleared on update, and the repair of
// loaded jobs.

#include <regex>

#include <gtest/gtest.h>

#include "automation/jobs.hpp"
#include "records/read_back_cases.hpp"

namespace {

namespace qa = quarrow::automation;
namespace qr = quarrow::records;
using quarrow::test::Form;

// Naming one instance of the template fixes the type under test and gives the rows a plain
// function to call. A row's expected text starts with "= " when the job is read and written back;
// otherwise it is the bare error message.
constexpr auto read_job = &quarrow::test::read_back<qa::AutomationJob>;

// An object body with neither braces nor a trailing comma, so with() can close it as it stands or
// after more fields. What is left out here, such as description and enabled, is what the reader
// fills with defaults.
const std::string kRequired =
    R"("id":"auto-job-1","workspaceId":"w","projectRoot":"/p","projectName":"P","name":"N","goal":"G",)"
    R"("expectedOutcome":"O","createdAt":"c","updatedAt":"u")";
// Spliced into both the object and the array form of the expected job, so a changed default needs
// editing once. The key order matters because the written text is compared as a string.
const std::string kDefaultRules =
    R"({"allowAutoSelectStrategy":true,"allowSafeWorkspaceEdits":true,"allowSafeChecks":true,)"
    R"("pauseOnCredentials":true,"pauseOnExternalInstalls":true,"pauseOnDestructiveCommands":true,)"
    R"("pauseOnGitPush":true,"maxRoundsPerGoal":3,"maxConsecutiveFailures":2,"maxNoProgressRounds":1})";

// The argument must be empty or begin with a comma, because it is pasted straight after the last
// field of kRequired.
std::string with(const std::string& more) { return "{" + kRequired + more + "}"; }

TEST(AutomationJobRead, StoredFormDefaultsAndRefusals) {
  const std::string minimal =
      R"(= {"id":"auto-job-1","workspaceId":"w","projectRoot":"/p","projectName":"P","name":"N",)"
      R"("description":null,"goal":"G","expectedOutcome":"O","defaultExecutionMode":"auto",)"
      R"("permissionProfile":"standard","ruleConfig":)" +
      kDefaultRules +
      R"(,"parameterDefinitions":[],"defaultParameterValues":{},"cronExpression":null,)"
      R"("lastTriggeredAt":null,"emailNotificationEnabled":false,"enabled":true,"createdAt":"c","updatedAt":"u"})";
  // The same job as a sequence in field order, left without its closing bracket so that rows can
  // finish it differently: "]" gives the 19 elements, an extra "x" gives 20, and cutting at the
  // last comma drops updatedAt and gives 18.
  const std::string array19 = R"(["auto-job-1","w","/p","P","N",null,"G","O","auto","standard",)" +
                              kDefaultRules + R"(,[],{},null,null,false,true,"c","u")";
  // Unknown keys such as "future" are skipped and not written back. Null is accepted for
  // cronExpression and ruleConfig but refused for enabled, and a rule config that is present must
  // be complete. In the object lacking both goal and createdAt, the message names goal, which
  // comes first in field order. The five-element array is reported as length 6 because
  // description, the sixth element, may be absent, so the read stops at goal, at zero-based
  // position 6.
  quarrow::test::run_cases({
      {read_job, Form::Text, with(""), minimal},
      {read_job, Form::Text, with(R"(,"future":{"a":[1,{"b":null}]},"cronExpression":null)"), minimal},
      // A stored job's null rule config is the default one.
      {read_job, Form::Text, with(R"(,"ruleConfig":null)"), minimal},
      {read_job, Form::Text, array19 + "]", minimal},
      {read_job, Form::Text,
       R"({"id":"i","workspaceId":"w","projectRoot":"/p","projectName":"P","name":"N",)"
       R"("expectedOutcome":"O","updatedAt":"u"})",
       "missing field `goal`"},
      {read_job, Form::Text, with(R"(,"enabled":true,"enabled":true)"), "duplicate field `enabled`"},
      {read_job, Form::Text, with(R"(,"enabled":null)"), "invalid type: null, expected a boolean"},
      {read_job, Form::Text, with(R"(,"ruleConfig":{"allowAutoSelectStrategy":true})"),
       "missing field `allowSafeWorkspaceEdits`"},
      {read_job, Form::Text, with(R"(,"defaultParameterValues":[])"),
       "invalid type: sequence, expected a map"},
      {read_job, Form::Text, with(R"(,"parameterDefinitions":{})"), "invalid type: map, expected a sequence"},
      {read_job, Form::Text, array19 + R"(,"x"])", "trailing characters"},
      {read_job, Form::Text, R"(["auto-job-1","w","/p","P","N"])",
       "invalid length 6, expected struct AutomationJob with 19 elements"},
      {read_job, Form::Text, array19.substr(0, array19.rfind(',')) + "]",
       "invalid length 18, expected struct AutomationJob with 19 elements"},
      {read_job, Form::Text, R"("job")", "invalid type: string \"job\", expected struct AutomationJob"},
  });

  // The rule config is given here as a sequence in field order: the seventh element, false, is
  // pauseOnGitPush, and 40 is maxRoundsPerGoal. The repeated "b" is allowed inside the values map,
  // unlike a repeated field of the job itself, and the later value 3 replaces 1.
  auto values = qr::read_json_text<qa::AutomationJob>(
      with(R"(,"defaultParameterValues":{"b":1,"a":2,"b":3},"ruleConfig":[true,true,true,true,true,true,)"
           R"(false,40,2,1])"));
  ASSERT_TRUE(values.ok()) << values.error();
  EXPECT_EQ(values->default_parameter_values.dump(), R"({"a":2,"b":3})");
  // Reading does not enforce the range. The 40 survives until normalize_automation_jobs lowers it
  // to 8, so code that uses a freshly read job before normalising it can meet values outside the
  // limits.
  EXPECT_EQ(values->rule_config.max_rounds_per_goal, 40u);
  std::vector<qa::AutomationJob> jobs{*values};
  qa::normalize_automation_jobs(jobs);
  EXPECT_EQ(jobs[0].rule_config.max_rounds_per_goal, 8u);
  EXPECT_FALSE(jobs[0].rule_config.pause_on_git_push);
}

// The padding around these values is deliberate: it lets the builder tests show that stored fields
// come out trimmed, as " /srv/p " becomes "/srv/p". The name and goal are left to the caller
// because the name can be derived from the goal.
qa::AutomationJobDraft sample_job_draft(std::string name, std::string goal) {
  qa::AutomationJobDraft d;
  d.workspace_id = " w ";
  d.project_root = " /srv/p ";
  d.project_name = " P ";
  d.name = std::move(name);
  d.goal = std::move(goal);
  d.expected_outcome = " done ";
  return d;
}

// The whole string must match, with an optional fraction of a second and the offset spelled
// +00:00; a stamp ending in Z is refused.
bool utc_stamp(const std::string& text) {
  return std::regex_match(text, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?\+00:00)"));
}

TEST(AutomationJobBuilders, FieldRules) {
  auto d = sample_job_draft("  ", " Update the changelog ");
  // U+3000, the ideographic space, counts as blank, so trimming has to know Unicode spaces and not
  // just ASCII ones for the "workspace" fallback to apply.
  d.workspace_id = "\u3000";
  d.project_name = "";
  d.description = "  ";
  d.default_execution_mode = " CLAUDE ";
  d.permission_profile = "root";
  // One value below and two above the limits: 0 rounds is raised to 1, while 9 failures and 7
  // rounds without progress both come down to 5.
  d.rule_config.max_rounds_per_goal = 0;
  d.rule_config.max_consecutive_failures = 9;
  d.rule_config.max_no_progress_rounds = 7;
  // "Branch" and "branch" share the slug "branch". Upper case sorts first in byte order, so the
  // value of "branch" is applied last and "y" wins. "***" has an empty slug and its entry is
  // dropped.
  d.default_parameter_values = qr::Json::parse(R"({"Branch":"x","branch":"y","***":1})");
  d.cron_expression = " 0 9 * * 1-5 ";
  auto made = qa::create_job_from_draft(d);
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_TRUE(
      std::regex_match(made->id, std::regex("auto-job-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-"
                                            "[0-9a-f]{12}")))
      << made->id;
  EXPECT_EQ(made->workspace_id, "workspace");
  EXPECT_EQ(made->project_root, "/srv/p");
  EXPECT_EQ(made->project_name, "Workspace");
  // The blank name falls back to the trimmed goal.
  EXPECT_EQ(made->name, "Update the changelog");
  EXPECT_EQ(made->goal, "Update the changelog");
  EXPECT_EQ(made->expected_outcome, "done");
  EXPECT_FALSE(made->description.has_value());
  EXPECT_EQ(made->default_execution_mode, "claude");
  EXPECT_EQ(made->permission_profile, "standard");
  EXPECT_EQ(made->rule_config.max_rounds_per_goal, 1u);
  EXPECT_EQ(made->rule_config.max_consecutive_failures, 5u);
  EXPECT_EQ(made->rule_config.max_no_progress_rounds, 5u);
  EXPECT_EQ(made->default_parameter_values, qr::Json::parse(R"({"branch":"y"})"));
  EXPECT_EQ(made->cron_expression, "0 9 * * 1-5");
  EXPECT_FALSE(made->last_triggered_at.has_value());
  EXPECT_TRUE(utc_stamp(made->created_at)) << made->created_at;
  // Equality down to the fraction requires one clock reading for both fields; two separate
  // readings could differ.
  EXPECT_EQ(made->created_at, made->updated_at);

  // With the name and the goal both blank there is nothing to derive a name from, so a fixed text
  // is used.
  EXPECT_EQ(qa::create_job_from_draft(sample_job_draft("", " "))->name, "Untitled goal");
  // Zero is a valid setting for this limit and must stay 0, unlike max_rounds_per_goal, whose
  // lower bound is 1.
  auto zero = sample_job_draft("n", "g");
  zero.rule_config.max_no_progress_rounds = 0;
  EXPECT_EQ(qa::create_job_from_draft(zero)->rule_config.max_no_progress_rounds, 0u);

  auto bad = sample_job_draft("n", "g");
  // Minutes run from 0 to 59, so 61 makes the whole creation fail instead of yielding a job
  // without a schedule.
  bad.cron_expression = "61 * * * *";
  EXPECT_EQ(qa::create_job_from_draft(bad).error(),
            "Invalid cron expression: Invalid expression: Invalid cron expression.");
}

TEST(AutomationJobBuilders, UpdateKeepsTheLastFiringOnlyForTheSameSchedule) {
  qa::AutomationJob stored = *qa::create_job_from_draft(sample_job_draft("n", "g"));
  // A fixed id and old stamps make it visible which fields the update carries over and which it
  // renews; a stamp taken just now could equal the updated one.
  stored.id = "auto-job-stored";
  stored.created_at = "2026-01-01T00:00:00+00:00";
  stored.updated_at = "2026-01-01T00:00:00+00:00";
  stored.last_triggered_at = "2026-01-02T09:00:00+00:00";
  struct Row {
    std::optional<std::string> stored_cron;
    std::optional<std::string> draft_cron;
    bool keeps;
  };
  // Schedules are compared as trimmed text, not by meaning. Outer blanks therefore keep the last
  // firing, while "0  9 * * *" with a doubled inner space counts as a new schedule and clears it.
  // Going from a schedule to none, or from none to one, clears it too; none to none keeps it.
  const Row rows[] = {
      {"0 9 * * *", "  0 9 * * *\t", true}, {"0 9 * * *", "0  9 * * *", false}, {"0 9 * * *", "  ", false},
      {std::nullopt, std::nullopt, true},   {std::nullopt, "0 9 * * *", false},
  };
  for (const Row& row : rows) {
    stored.cron_expression = row.stored_cron;
    auto d = sample_job_draft("renamed", "g");
    d.cron_expression = row.draft_cron;
    auto updated = qa::update_job_from_draft(stored, d);
    ASSERT_TRUE(updated.ok()) << updated.error();
    EXPECT_EQ(updated->id, "auto-job-stored");
    EXPECT_EQ(updated->created_at, stored.created_at);
    EXPECT_NE(updated->updated_at, stored.updated_at);
    EXPECT_EQ(updated->name, "renamed");
    EXPECT_EQ(updated->last_triggered_at.has_value(), row.keeps) << row.draft_cron.value_or("(none)");
    if (row.keeps) {
      EXPECT_EQ(updated->last_triggered_at, stored.last_triggered_at);
    }
  }
  // A blank schedule in the draft removes the stored one, whereas text that does not parse is an
  // error and yields no updated job.
  auto blanked = sample_job_draft("n", "g");
  blanked.cron_expression = " ";
  stored.cron_expression = "0 9 * * *";
  EXPECT_FALSE(qa::update_job_from_draft(stored, blanked)->cron_expression.has_value());
  auto bad = sample_job_draft("n", "g");
  bad.cron_expression = "nope";
  EXPECT_FALSE(qa::update_job_from_draft(stored, bad).ok());
}

TEST(AutomationJobNormalize, RepairsLoadedJobs) {
  // The first job has fields to repair; the second has a schedule that the parser refuses and a
  // parameter definition without a key.
  auto read = qr::read_json_text<std::vector<qa::AutomationJob>>(
      R"([{"id":"auto-job-1","workspaceId":" ","projectRoot":"/p","projectName":" ","name":"  ","goal":"G",)"
      R"("expectedOutcome":"O","createdAt":"c","updatedAt":"u","defaultExecutionMode":" Gemini ",)"
      R"("permissionProfile":"x","cronExpression":" @daily ","description":" d "},)"
      R"({"id":"auto-job-2","workspaceId":"w","projectRoot":"/p","projectName":"P","name":"N","goal":"G",)"
      R"("expectedOutcome":"O","createdAt":"c","updatedAt":"u","cronExpression":"0 0 31 2 * * 1969",)"
      R"("parameterDefinitions":[{"id":"","key":"","label":"My Key"}],"defaultParameterValues":{"Odd Key":1}}])");
  ASSERT_TRUE(read.ok()) << read.error();
  auto jobs = *read;
  // Capture has to start before the call and is ended by GetCapturedStderr. The text is compared
  // whole below, so the first job must not write anything to stderr.
  testing::internal::CaptureStderr();
  qa::normalize_automation_jobs(jobs);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(jobs[0].name, "G");
  EXPECT_EQ(jobs[0].project_name, "Workspace");
  EXPECT_EQ(jobs[0].default_execution_mode, "gemini");
  EXPECT_EQ(jobs[0].permission_profile, "standard");
  EXPECT_EQ(jobs[0].cron_expression, "@daily");
  EXPECT_EQ(jobs[0].workspace_id, " ");  // left as read
  EXPECT_EQ(jobs[0].description, " d ");
  // A schedule the parser now refuses stays, with one line on stderr.
  EXPECT_EQ(jobs[1].cron_expression, "0 0 31 2 * * 1969");
  EXPECT_EQ(
      err,
      "Automation job auto-job-2 keeps a cron expression that no longer parses: Invalid cron expression: "
      "Invalid expression: Invalid cron expression.\n");
  // Loading derives the missing key from the label but leaves the names in the values map alone:
  // "Odd Key" stays as stored, although create_job_from_draft would turn such names into slugs.
  EXPECT_EQ(jobs[1].parameter_definitions[0].key, "my-key");
  EXPECT_EQ(jobs[1].default_parameter_values, qr::Json::parse(R"({"Odd Key":1})"));
}

}  // namespace
