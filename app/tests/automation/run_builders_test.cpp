// New runs, goals and workflow runs from jobs, requests and workflows; the
// future-start rule; and the run view with its first goal and display status.

#include <chrono>
#include <regex>

#include <gtest/gtest.h>

#include "automation/run_builders.hpp"
#include "automation/run_view.hpp"
#include "automation/time_stamps.hpp"

namespace {

namespace qa = quarrow::automation;
namespace qr = quarrow::records;
using namespace std::chrono_literals;

// Matches a whole id: the prefix, a hyphen and a version 4 UUID in lower-case hex. The third group
// must start with 4 and the fourth with 8, 9, a or b. The prefix goes into the pattern unescaped,
// so it may hold only characters that stand for themselves in a regex, such as letters and
// hyphens.
bool id_of(const std::string& id, const std::string& prefix) {
  return std::regex_match(
      id, std::regex(prefix + "-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
}

// Holds values that a run must not copy as they are: a padded, mixed-case permission profile and a
// round limit of 40. RunOfAJob expects them as full-access and 8.
qa::AutomationJob sample_job() {
  qa::AutomationJob j;
  j.id = "auto-job-1";
  j.workspace_id = "w";
  j.project_root = "/p";
  j.project_name = "P";
  j.name = "Nightly";
  j.goal = "Sweep";
  j.expected_outcome = "Swept";
  j.default_execution_mode = "claude";
  j.permission_profile = " Full-Access ";
  j.rule_config.max_rounds_per_goal = 40;
  j.default_parameter_values = qr::Json::parse(R"({"a":1,"b":2})");
  return j;
}

TEST(RunBuilders, StartsInTheFutureOnlyBeyondOneSecond) {
  // The fourth decimal matters. Both stamps count as cut to whole milliseconds before they are
  // subtracted: 1.2509 against 0.2504 gives 1250 - 250 = 1000 ms, which is not beyond one second,
  // while 1.251 gives 1251 - 250 = 1001 ms, which is. Cutting only the difference would turn that
  // last 1000.6 ms into 1000 and fail.
  const auto now = qa::read_time_stamp("2026-03-01T08:00:00.2504+00:00").value();
  EXPECT_FALSE(qa::starts_in_future("2026-03-01T08:00:01.250+00:00", now));
  EXPECT_FALSE(qa::starts_in_future("2026-03-01T08:00:01.2509+00:00", now));
  EXPECT_TRUE(qa::starts_in_future("2026-03-01T08:00:01.251+00:00", now));
  // Offsets are resolved first: 09:00:01+01:00 is 08:00:01 UTC, about 1.75 seconds after the
  // shifted now of 07:59:59.2504.
  EXPECT_TRUE(qa::starts_in_future("2026-03-01T09:00:01+01:00", now - 1s));
  EXPECT_FALSE(qa::starts_in_future("2026-03-01T07:00:00+00:00", now));
  // A text that cannot be read as a time counts as not in the future; it raises no error here.
  EXPECT_FALSE(qa::starts_in_future("soon", now));
}

TEST(RunBuilders, RunOfAJob) {
  qa::CreateAutomationRunFromJobRequest request;
  request.job_id = "auto-job-1";
  // Parameter names are matched without regard to case. The request's B replaces the job's b
  // instead of standing beside it, a comes from the job alone and c from the request alone, which
  // gives a=1, b=3, c=4.
  request.parameter_values = qr::Json::parse(R"({"B":3,"c":4})");
  auto run = qa::create_run_record(sample_job(), request, 7);
  EXPECT_TRUE(id_of(run.id, "auto-run")) << run.id;
  EXPECT_EQ(run.job_id, "auto-job-1");
  EXPECT_EQ(run.job_name, "Nightly");
  EXPECT_EQ(run.trigger_source, "manual");
  EXPECT_EQ(run.run_number, 7u);
  EXPECT_EQ(run.permission_profile, "full-access");
  EXPECT_EQ(run.parameter_values, qr::Json::parse(R"({"a":1,"b":3,"c":4})"));
  EXPECT_EQ(run.rule_profile_id, "safe-autonomy-v1");
  EXPECT_EQ(run.status, "scheduled");
  EXPECT_EQ(run.lifecycle_status, "queued");
  EXPECT_EQ(run.resolution_code, "queued");
  EXPECT_EQ(run.status_summary, "Queued to start immediately.");
  // A job run that starts at once still gets a start time, equal to its creation time. A workflow
  // run started at once leaves the field empty, so code that reads both kinds cannot treat an
  // empty start as the sign of an immediate run.
  EXPECT_EQ(run.scheduled_start_at, run.created_at);
  EXPECT_TRUE(std::regex_match(run.created_at, std::regex(R"(\d{4}-.*\+00:00)"))) << run.created_at;
  ASSERT_EQ(run.events.size(), 1u);
  EXPECT_TRUE(id_of(run.events[0].id, "auto-event"));
  EXPECT_EQ(run.events[0].title, "Run created");
  EXPECT_EQ(run.events[0].detail, "The CLI automation run is queued and will start immediately.");
  ASSERT_EQ(run.goals.size(), 1u);
  const auto& goal = run.goals[0];
  EXPECT_TRUE(id_of(goal.id, "auto-goal"));
  EXPECT_TRUE(id_of(goal.synthetic_terminal_tab_id, "auto-tab"));
  EXPECT_EQ(goal.run_id, run.id);
  EXPECT_EQ(goal.title, "Nightly");
  EXPECT_EQ(goal.goal, "Sweep");
  // The request names no mode, so the job's default applies. The job's limit of 40 rounds is cut
  // to 8 just below, the upper bound for a goal.
  EXPECT_EQ(goal.execution_mode, "claude");
  EXPECT_EQ(goal.rule_config.max_rounds_per_goal, 8u);
  EXPECT_EQ(goal.status, "queued");
  EXPECT_EQ(goal.resolution_code, "queued");
  EXPECT_EQ(goal.status_summary, "Waiting to start.");
  EXPECT_EQ(goal.objective_signals, qa::AutomationObjectiveSignals{});

  // The start is trimmed but keeps its own offset of -05:00 instead of being converted to UTC. The
  // year 2999 keeps it ahead of the clock whenever the test runs.
  request.scheduled_start_at = " 2999-01-01T00:00:00-05:00 ";
  request.execution_mode = " ";
  auto later = qa::create_run_record(sample_job(), request, 8);
  EXPECT_EQ(later.trigger_source, "schedule");
  EXPECT_EQ(later.resolution_code, "scheduled");
  // The status is the same word as for the immediate run. What tells the two apart is the
  // resolution code, queued or scheduled, together with the trigger source and the texts.
  EXPECT_EQ(later.status, "scheduled");
  EXPECT_EQ(later.status_summary, "Scheduled and waiting to start.");
  EXPECT_EQ(later.scheduled_start_at, "2999-01-01T00:00:00-05:00");
  EXPECT_EQ(later.events[0].detail, "The CLI automation run is queued and will start at the scheduled time.");
  EXPECT_EQ(later.goals[0].execution_mode, "auto");  // a blank mode given is not the job's
}

// Leaves title, mode and rules unset, so that a test sees the defaults for whatever it does not
// fill in itself.
qa::AutomationGoalDraft goal_draft(std::string goal) {
  qa::AutomationGoalDraft d;
  d.goal = std::move(goal);
  d.expected_outcome = "o";
  return d;
}

TEST(RunBuilders, RunOfARequest) {
  qa::CreateAutomationRunRequest request{"w", "/p", "P", std::nullopt, std::nullopt, {}};
  // The first goal has no title, so one is cut from its text: 100 characters become the first 64
  // and an ellipsis.
  const std::string long_goal(100, 'x');
  request.goals = {goal_draft(long_goal), goal_draft("second"), goal_draft("third")};
  // A blank title is not the same as a missing one. It becomes Untitled goal and is not derived
  // from the goal's text, while a padded title is merely trimmed.
  request.goals[1].title = "  ";
  request.goals[1].execution_mode = "GEMINI";
  request.goals[1].rule_config = qa::AutomationGoalRuleConfig{};
  // Both limits lie outside their ranges and are moved to the nearest bound: 0 rounds become 1,
  // and 9 rounds without progress become 5.
  request.goals[1].rule_config->max_rounds_per_goal = 0;
  request.goals[1].rule_config->max_no_progress_rounds = 9;
  request.goals[2].title = " Named ";

  // Without a start time the run is a draft: its lifecycle is stopped, not queued, and neither job
  // nor trigger source is set.
  auto draft = qa::create_draft_or_scheduled_run(request);
  EXPECT_EQ(draft.status, "draft");
  EXPECT_EQ(draft.lifecycle_status, "stopped");
  EXPECT_EQ(draft.resolution_code, "draft");
  EXPECT_EQ(draft.status_summary, "Saved as draft.");
  EXPECT_FALSE(draft.scheduled_start_at.has_value());
  EXPECT_FALSE(draft.job_id.has_value());
  EXPECT_FALSE(draft.trigger_source.has_value());
  EXPECT_EQ(draft.rule_profile_id, "safe-autonomy-v1");
  EXPECT_EQ(draft.permission_profile, "standard");
  EXPECT_EQ(draft.events[0].detail, "The automation run is saved as a draft and can be started manually.");
  ASSERT_EQ(draft.goals.size(), 3u);
  EXPECT_EQ(draft.goals[0].title, std::string(64, 'x') + "…");
  EXPECT_EQ(draft.goals[0].execution_mode, "auto");
  EXPECT_EQ(draft.goals[0].rule_config, qa::default_automation_goal_rule_config());
  EXPECT_EQ(draft.goals[1].title, "Untitled goal");
  EXPECT_EQ(draft.goals[1].execution_mode, "gemini");
  EXPECT_EQ(draft.goals[1].rule_config.max_rounds_per_goal, 1u);
  EXPECT_EQ(draft.goals[1].rule_config.max_no_progress_rounds, 5u);
  EXPECT_EQ(draft.goals[2].title, "Named");
  // Positions count from 0 in the order of the request. The run view relies on them, since it
  // takes the goal with the lowest position as the first.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(draft.goals[i].position, i);
    EXPECT_EQ(draft.goals[i].status, "queued");
  }
  EXPECT_NE(draft.goals[0].synthetic_terminal_tab_id, draft.goals[1].synthetic_terminal_tab_id);

  // The builder does not apply the future-start rule: a time long past still gives a scheduled
  // run. The Z suffix is rewritten as +00:00 in the stored stamp.
  request.scheduled_start_at = "2000-01-01T00:00:00Z";
  request.rule_profile_id = " ";
  auto past = qa::create_draft_or_scheduled_run(request);
  EXPECT_EQ(past.status, "scheduled");
  EXPECT_EQ(past.lifecycle_status, "queued");
  EXPECT_EQ(past.resolution_code, "scheduled");
  EXPECT_EQ(past.scheduled_start_at, "2000-01-01T00:00:00+00:00");
  // Only a missing rule profile gets the default; a blank one is stored as it came.
  EXPECT_EQ(past.rule_profile_id, " ");
  EXPECT_EQ(past.events[0].detail, "The automation run is queued and will start at the scheduled time.");

  // An unreadable start counts as no start, so the run falls back to a draft instead of failing.
  request.scheduled_start_at = "next tuesday";
  EXPECT_EQ(qa::create_draft_or_scheduled_run(request).status, "draft");
  // The builder accepts an empty goal list. Refusing it is left to create_automation_run, which
  // answers with an error.
  request.goals.clear();
  EXPECT_TRUE(qa::create_draft_or_scheduled_run(request).goals.empty());
}

TEST(RunBuilders, RunOfAWorkflow) {
  qa::AutomationWorkflow workflow;
  workflow.id = "wf-1";
  workflow.name = "Release";
  workflow.workspace_id = "w";
  workflow.project_root = "/p";
  workflow.project_name = "P";
  workflow.email_notification_enabled = true;
  for (const char* id : {"a", "b", "c"}) {
    qa::AutomationWorkflowNode node;
    node.id = id;
    node.label = std::string("Label ") + id;
    node.goal = std::string("Goal ") + id;
    workflow.nodes.push_back(node);
  }
  // The entry is the last node in the list, so readiness is shown to follow the entry id and not
  // the position: c is ready to run, while a and b wait for their dependencies.
  workflow.entry_node_id = "c";
  auto run = qa::create_workflow_run_record(workflow, {"wf-1", std::nullopt});
  EXPECT_TRUE(id_of(run.id, "wf-run"));
  EXPECT_TRUE(id_of(run.shared_terminal_tab_id, "wf-tab"));
  EXPECT_EQ(run.workflow_id, "wf-1");
  EXPECT_EQ(run.workflow_name, "Release");
  EXPECT_EQ(run.trigger_source, "manual");
  EXPECT_EQ(run.status, "scheduled");
  EXPECT_EQ(run.status_summary, "Queued to start immediately.");
  EXPECT_FALSE(run.scheduled_start_at.has_value());
  EXPECT_EQ(run.entry_node_id, "c");
  EXPECT_EQ(run.current_node_id, "c");
  EXPECT_TRUE(run.email_notification_enabled);
  EXPECT_TRUE(run.cli_sessions.empty());
  EXPECT_EQ(run.created_at, run.updated_at);
  ASSERT_EQ(run.events.size(), 1u);
  EXPECT_TRUE(id_of(run.events[0].id, "wf-event"));
  EXPECT_EQ(run.events[0].detail, "The workflow run is queued and will start immediately.");
  ASSERT_EQ(run.node_runs.size(), 3u);
  for (const auto& node_run : run.node_runs) {
    EXPECT_TRUE(id_of(node_run.id, "wf-node-run")) << node_run.id;
    EXPECT_EQ(node_run.workflow_run_id, run.id);
    EXPECT_EQ(node_run.status, "queued");
    EXPECT_EQ(node_run.updated_at, run.created_at);
    EXPECT_EQ(node_run.status_summary, node_run.node_id == "c" ? "Ready to run as the entry node."
                                                               : "Waiting for dependency resolution.");
  }
  EXPECT_EQ(run.node_runs[1].label, "Label b");
  EXPECT_EQ(run.node_runs[1].goal, "Goal b");

  // The stamp is written anew: zero milliseconds are dropped and the +02:00 offset is kept.
  auto later = qa::create_workflow_run_record(workflow, {"wf-1", "2999-06-01T10:00:00.000+02:00"});
  EXPECT_EQ(later.trigger_source, "schedule");
  EXPECT_EQ(later.status_summary, "Scheduled and waiting to start.");
  EXPECT_EQ(later.scheduled_start_at, "2999-06-01T10:00:00+02:00");
}

// Derives the text fields from the title, so a value in the view shows which goal it came from.
// They read g.title because the parameter has already been moved from.
qa::AutomationGoal goal_at(std::uint64_t position, std::string title) {
  qa::AutomationGoal g;
  g.position = position;
  g.title = std::move(title);
  g.execution_mode = "codex-" + g.title;
  g.synthetic_terminal_tab_id = "tab-" + g.title;
  g.relevant_files = {g.title + ".txt"};
  g.last_exit_code = 3;
  g.requires_attention_reason = "why " + g.title;
  return g;
}

TEST(RunView, FirstGoalDisplayStatusAndDefaults) {
  qa::AutomationRun run;
  run.id = "r";
  run.project_name = "Project";
  run.lifecycle_status = "finished";
  run.outcome_status = "success";
  run.parameter_values = qr::Json::parse(R"({"b":1,"a":[2]})");
  // With no goals the view falls back on defaults: the project's name as job name, auto as mode
  // and manual as trigger. The display status comes from finished and success, as the run's own
  // status was never set.
  auto empty = qa::build_automation_run_view(run);
  EXPECT_EQ(empty.job_name, "Project");
  EXPECT_EQ(empty.execution_mode, "auto");
  EXPECT_EQ(empty.trigger_source, "manual");
  EXPECT_EQ(empty.display_status, "completed");
  EXPECT_TRUE(empty.relevant_files.empty());
  const std::string written = qr::to_json_compact(empty);
  // These searches fix the order of neighbouring fields in the written JSON and show that empty
  // values are written as null, not left out. The parameter keys come out sorted, a before b,
  // although they were parsed the other way round.
  EXPECT_NE(written.find(R"("requiresAttentionReason":null,"objectiveSignals":{)"), std::string::npos);
  EXPECT_NE(
      written.find(
          R"("relevantFiles":[],"lastExitCode":null,"terminalTabId":null,"parameterValues":{"a":[2],"b":1})"),
      std::string::npos)
      << written;
  EXPECT_EQ(written.rfind(R"({"id":"r","jobId":null,"jobName":"Project","projectName":"Project",)", 0), 0u);

  // The lowest position wins over the place in the list, and of the two goals at position 0 the
  // earlier one is taken, so each field of the view comes from zero.
  run.goals = {goal_at(2, "two"), goal_at(0, "zero"), goal_at(0, "also-zero")};
  run.trigger_source = "cron";
  auto view = qa::build_automation_run_view(run);
  EXPECT_EQ(view.job_name, "zero");
  EXPECT_EQ(view.execution_mode, "codex-zero");
  EXPECT_EQ(view.terminal_tab_id, "tab-zero");
  EXPECT_EQ(view.relevant_files, std::vector<std::string>{"zero.txt"});
  EXPECT_EQ(view.requires_attention_reason, "why zero");
  EXPECT_EQ(view.last_exit_code, 3);
  EXPECT_EQ(view.trigger_source, "cron");
  // Only a missing job name falls back to the first goal's title, and without goals to the
  // project's name. An empty one counts as given and is shown.
  run.job_name = "";
  EXPECT_EQ(qa::build_automation_run_view(run).job_name, "");

  struct Row {
    const char *lifecycle, *outcome, *attention, *resolution, *shown;
  };
  // The second and third rows differ in the resolution code alone, which decides between cancelled
  // and draft. In the last row the waiting_human attention makes a manually paused run show as
  // blocked.
  const Row rows[] = {{"queued", "unknown", "none", "queued", "scheduled"},
                      {"stopped", "unknown", "none", "cancelled", "cancelled"},
                      {"stopped", "unknown", "none", "draft", "draft"},
                      {"stopped", "unknown", "waiting_human", "manual_pause_requested", "blocked"}};
  for (const Row& row : rows) {
    run.lifecycle_status = row.lifecycle;
    run.outcome_status = row.outcome;
    run.attention_status = row.attention;
    run.resolution_code = row.resolution;
    // A word that is no real status proves two things: the display status is not read from this
    // field, and the view passes the field on untouched.
    run.status = "kept";
    auto v = qa::build_automation_run_view(run);
    EXPECT_EQ(v.display_status, row.shown) << row.lifecycle << " " << row.resolution;
    EXPECT_EQ(v.status, "kept");
  }
}

TEST(RunView, ListsSortNewestFirstByInstant) {
  // In UTC, items 2 and 6 are at 09:00 and items 0, 3 and 5 at 08:00, though item 0 has the
  // largest hour in its text. Sorting the strings would give another order.
  std::vector<std::pair<std::string, int>> items = {
      {"2026-03-01T10:00:00+02:00", 0}, {"not a time", 1}, {"2026-03-01T09:00:00+00:00", 2},
      {"2026-03-01T08:00:00Z", 3},      {"also not", 4},   {"2026-03-01T08:00:00.000+00:00", 5},
      {"2026-03-01T09:00:00+00:00", 6},
  };
  qa::sort_newest_first(items, [](const auto& item) { return item.first; });
  std::vector<int> order;
  for (const auto& item : items) order.push_back(item.second);
  // Equal instants keep their order in the list, so 2 stays before 6 and 0, 3, 5 follow one
  // another. Unreadable times go last, also in their old order.
  EXPECT_EQ(order, (std::vector<int>{2, 6, 0, 3, 5, 1, 4}));
}

}  // namespace
