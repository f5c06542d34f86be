// The job, workflow and rule-profile commands on a store assembled over a
// private automation folder: list order, where changes land in the files, what
// blocks a deletion, and every error text.

#include <filesystem>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "automation/automation_startup.hpp"
#include "automation/internal/store_parts.hpp"
#include "automation/job_commands.hpp"
#include "automation/rule_profile_commands.hpp"
#include "automation/workflow_commands.hpp"
#include "core/app_store.hpp"
#include "platform/poison_mutex.hpp"
#include "storage/store_connection.hpp"
#include "store_fixtures.hpp"

namespace {

namespace qa = quarrow::automation;
namespace qr = quarrow::records;
using quarrow_test::error_of;
using quarrow_test::job_draft;
using quarrow_test::stored_run;
using quarrow_test::workflow_draft;

// Runs the automation commands in-process against a store built on a private folder, so a test can
// compare three things: the command's answer, the part held in memory and the JSON file. Commands
// go through the store and write the files. The helper edit changes a part in memory alone, which
// lets a test plant states such as an active run, and stored reads back what reached the disk.
// Planted changes get to a file when a later command writes that list. The first argument of the
// changing commands is null throughout.
class AutomationCommands : public testing::Test {
 protected:
  AutomationCommands() {
    qa::assemble_automation_parts(store);
    // The lists read the workspaces' store for the removed ones they name.
    auto storage = quarrow::storage::open_terminal_storage(folder.root().file("terminal-state.db"));
    // An expectation is used because gtest's fatal assertions return from the function and cannot
    // be used in a constructor. The check on the next line keeps a failed open from being
    // dereferenced.
    EXPECT_TRUE(storage) << storage.error();
    if (storage) store.storage = std::move(*storage);
  }

  // Parses the file afresh on every call, so it shows what was written and not what the store
  // holds. A file that cannot be parsed records a failure and gives an empty vector, so the test
  // goes on and a later .at() on it throws.
  template <class T>
  std::vector<T> stored(const char* file) {
    auto read = qr::read_json_text<std::vector<T>>(folder.text(file));
    EXPECT_TRUE(read) << read.error();
    return read ? *read : std::vector<T>{};
  }
  // Runs fn on the part while its lock is held, and lets go when edit returns. The part must exist
  // and its lock must not be poisoned, since both are dereferenced directly. Nothing is written to
  // disk here.
  template <class Part, class Fn>
  void edit(Fn fn) {
    auto guard = store.part<Part>()->lock();
    fn(**guard);
  }

  // Declared before the store, so the folder exists before the store is built and outlives it on
  // the way down.
  quarrow_test::AutomationFolder folder;
  quarrow::core::AppStore store;
};

TEST_F(AutomationCommands, JobsNewestFirstInTheFileAndByTimeInTheList) {
  EXPECT_TRUE(qa::list_automation_jobs(store)->empty());
  auto first = qa::create_automation_job(nullptr, store, job_draft("First"));
  auto second = qa::create_automation_job(nullptr, store, job_draft("Second"));
  ASSERT_TRUE(first && second);
  auto in_file = stored<qa::AutomationJob>(qa::kAutomationJobsFile);
  // Fatal, because the lines below index into the vector and the list.
  ASSERT_EQ(in_file.size(), 2u);
  EXPECT_EQ(in_file[0].name, "Second");
  EXPECT_TRUE(in_file[0].created_at.ends_with("+00:00")) << in_file[0].created_at;

  // The list goes by the instant, not the text: 10:00 at +02:00 is before
  // 09:00 UTC. Text that is no time comes last.
  edit<qa::AutomationJobList>([](qa::AutomationJobList& list) {
    // Index 0 is Second, which becomes 08:00 UTC, while First becomes 09:00 UTC. Newest first
    // therefore gives First, then Second; comparing the text would swap them, as "10" sorts after
    // "09".
    list.jobs[0].updated_at = "2026-03-01T10:00:00+02:00";
    list.jobs[1].updated_at = "2026-03-01T09:00:00+00:00";
    // Pushing a vector's own element is well defined even if it has to grow. The copy then gets
    // its own name, id and time, so the list holds three separate jobs.
    list.jobs.push_back(list.jobs[0]);
    list.jobs.back().name = "Undated";
    list.jobs.back().id = "undated";
    list.jobs.back().updated_at = "soon";
  });
  auto listed = qa::list_automation_jobs(store);
  ASSERT_TRUE(listed);
  std::vector<std::string> names;
  for (const auto& j : *listed) names.push_back(j.name);
  EXPECT_EQ(names, (std::vector<std::string>{"First", "Second", "Undated"}));
}

TEST_F(AutomationCommands, AnEditKeepsTheLastFiringOnlyForTheSameSchedule) {
  auto job = qa::create_automation_job(nullptr, store, job_draft("Nightly", "0 2 * * *"));
  ASSERT_TRUE(job);
  // Nightly is still the sole job, hence index 0. No command fires it here, so the last firing is
  // planted by hand.
  edit<qa::AutomationJobList>(
      [](qa::AutomationJobList& list) { list.jobs[0].last_triggered_at = "2026-03-01T02:00:00+00:00"; });
  // A new job goes to the front of the list, so Nightly moves to index 1. The checks and edits
  // below count on that.
  auto other = qa::create_automation_job(nullptr, store, job_draft("Other"));
  ASSERT_TRUE(other);

  // The schedule is the same text as before and just the name differs, so the planted firing must
  // survive. Passing nullopt means the edit names no version it started from.
  auto same =
      qa::update_automation_job(nullptr, store, job->id, job_draft("Renamed", "0 2 * * *"), std::nullopt);
  ASSERT_TRUE(same) << same.error();
  EXPECT_EQ(same->last_triggered_at, std::optional<std::string>("2026-03-01T02:00:00+00:00"));
  EXPECT_EQ(same->created_at, job->created_at);
  // An edited job keeps its place in the file.
  auto in_file = stored<qa::AutomationJob>(qa::kAutomationJobsFile);
  EXPECT_EQ(in_file.at(1).name, "Renamed");

  // Minutes in a cron expression run from 0 to 59, so 61 is refused. The job must then still read
  // as Renamed, which shows that the draft is checked before the stored job is touched.
  auto refused =
      qa::update_automation_job(nullptr, store, job->id, job_draft("Broken", "61 * * * *"), std::nullopt);
  EXPECT_EQ(error_of(refused), "Invalid cron expression: Invalid expression: Invalid cron expression.");
  EXPECT_EQ(qa::get_automation_job(store, job->id)->name, "Renamed");

  // Two ways for a schedule to change: from 02:00 to 03:00, and then from 03:00 to no schedule at
  // all. Both must drop the last firing.
  for (std::optional<std::string> cron :
       {std::optional<std::string>("0 3 * * *"), std::optional<std::string>()}) {
    // Planted again on each pass, because the first pass clears it; without this the second would
    // find nothing to clear and prove nothing.
    edit<qa::AutomationJobList>(
        [](qa::AutomationJobList& list) { list.jobs[1].last_triggered_at = "2026-03-01T02:00:00+00:00"; });
    auto changed =
        qa::update_automation_job(nullptr, store, job->id, job_draft("Changed", cron), std::nullopt);
    ASSERT_TRUE(changed) << changed.error();
    EXPECT_FALSE(changed->last_triggered_at) << cron.value_or("(none)");
  }
}

TEST_F(AutomationCommands, DeletingAJobIsRefusedWhileItHasActiveRuns) {
  auto job = qa::create_automation_job(nullptr, store, job_draft("Busy"));
  ASSERT_TRUE(job);
  // Gives a stored run the id of the job under test; that id is what ties a run to a job when
  // deletion looks for active runs.
  auto run_of_job = [&](const std::string& status) {
    qa::AutomationRun run = stored_run(status);
    run.job_id = job->id;
    return run;
  };
  // The run list is replaced on every pass, so a single run with a single status decides the
  // answer. Paused blocks a job's deletion, whereas a paused workflow run does not block its
  // workflow's.
  for (const char* active : {"running", "paused", "scheduled"}) {
    edit<qa::AutomationRunList>([&](qa::AutomationRunList& list) { list.runs = {run_of_job(active)}; });
    EXPECT_EQ(error_of(qa::delete_automation_job(nullptr, store, job->id)), qa::kJobHasActiveRuns) << active;
  }
  EXPECT_TRUE(qa::get_automation_job(store, job->id));

  // All three finished statuses are present at once, so if any of them counted as active the
  // deletion below would be refused.
  edit<qa::AutomationRunList>([&](qa::AutomationRunList& list) {
    list.runs = {run_of_job("completed"), run_of_job("failed"), run_of_job("cancelled")};
  });
  ASSERT_TRUE(qa::delete_automation_job(nullptr, store, job->id));
  EXPECT_TRUE(stored<qa::AutomationJob>(qa::kAutomationJobsFile).empty());
  // Deleting the job must not rewrite its history: runs still held go on naming the id of the job
  // that is gone.
  for (const auto& run : quarrow_test::held<qa::AutomationRunList>(store).runs)
    EXPECT_EQ(run.job_id, job->id);
}

TEST_F(AutomationCommands, DeletingAWorkflowIsRefusedWhileARunIsRunningOrScheduled) {
  auto workflow = qa::create_automation_workflow(nullptr, store, workflow_draft("Flow"));
  ASSERT_TRUE(workflow) << workflow.error();
  struct Case {
    const char* status;
    // Paused has to stay last. It is the case in which the deletion goes through, and the refused
    // cases before it need the workflow to be there still.
    bool refused;
  } cases[] = {{"running", true}, {"scheduled", true}, {"paused", false}};
  for (const Case& c : cases) {
    edit<qa::AutomationWorkflowRunList>([&](qa::AutomationWorkflowRunList& list) {
      list.runs = {quarrow_test::stored_workflow_run(*workflow, c.status)};
    });
    auto deleted = qa::delete_automation_workflow(nullptr, store, workflow->id);
    // The helper error_of gives "(ok)" for a success, so one comparison covers both outcomes.
    EXPECT_EQ(error_of(deleted), c.refused ? qa::kWorkflowHasActiveRuns : "(ok)") << c.status;
  }
  EXPECT_TRUE(stored<qa::AutomationWorkflow>(qa::kAutomationWorkflowsFile).empty());
  // The paused run from the last case is still held although its workflow has been deleted.
  EXPECT_EQ(quarrow_test::held<qa::AutomationWorkflowRunList>(store).runs.size(), 1u);
}

TEST_F(AutomationCommands, WorkflowEditsValidateAndKeepTheirPlace) {
  auto first = qa::create_automation_workflow(nullptr, store, workflow_draft("First"));
  auto second = qa::create_automation_workflow(nullptr, store, workflow_draft("Second"));
  ASSERT_TRUE(first && second);

  qa::AutomationWorkflowDraft edited = workflow_draft("First, edited");
  // Spaces and a capital letter are sent on purpose; the stored mode must come back trimmed and in
  // lower case, as "claude".
  edited.nodes[0].execution_mode = " Claude ";
  auto updated = qa::update_automation_workflow(nullptr, store, first->id, edited, std::nullopt);
  ASSERT_TRUE(updated) << updated.error();
  EXPECT_EQ(updated->nodes.at(0).execution_mode, "claude");
  EXPECT_EQ(updated->created_at, first->created_at);
  auto in_file = stored<qa::AutomationWorkflow>(qa::kAutomationWorkflowsFile);
  ASSERT_EQ(in_file.size(), 2u);
  // Second was created later and sits in front, so First is at index 1, and the edit must leave it
  // there.
  EXPECT_EQ(in_file[1].name, "First, edited");

  qa::AutomationWorkflowDraft looped = workflow_draft("Loop");
  // An edge from node a back to itself is the shortest possible loop. Update and create must both
  // refuse it with the same text.
  looped.edges.push_back({"a", "success", "a"});
  EXPECT_EQ(error_of(qa::update_automation_workflow(nullptr, store, first->id, looped, std::nullopt)),
            "Workflow loops are not supported in this version.");
  EXPECT_EQ(error_of(qa::create_automation_workflow(nullptr, store, looped)),
            "Workflow loops are not supported in this version.");
  // The snapshot was read after the accepted edit, so equality shows that neither refusal changed
  // a stored workflow or added one.
  EXPECT_EQ(stored<qa::AutomationWorkflow>(qa::kAutomationWorkflowsFile), in_file);
}

TEST_F(AutomationCommands, TheRuleProfileIsStoredNormalised) {
  qa::AutomationRuleProfile sent = qa::default_automation_rule_profile();
  // A blank id falls back to "safe-autonomy-v1", while the label keeps its outer spaces:
  // normalising does not trim every text field.
  sent.id = "   ";
  sent.label = " Night shift ";
  sent.max_rounds_per_goal = 0;
  sent.max_consecutive_failures = 9;
  sent.max_no_progress_rounds = 0;
  auto change = qa::update_automation_rule_profile(nullptr, store, sent, std::nullopt);
  ASSERT_TRUE(change) << change.error();
  const auto* stored_profile = &change->profile;
  EXPECT_EQ(stored_profile->id, "safe-autonomy-v1");
  EXPECT_EQ(stored_profile->label, " Night shift ");
  // The limits are clamped, not refused: 0 rounds per goal becomes 1, 9 consecutive failures
  // become 5, and 0 rounds without progress stays 0 because zero is allowed there.
  EXPECT_EQ(std::tuple(stored_profile->max_rounds_per_goal, stored_profile->max_consecutive_failures,
                       stored_profile->max_no_progress_rounds),
            std::tuple(1u, 5u, 0u));
  EXPECT_EQ(*qa::get_automation_rule_profile(store), *stored_profile);
  // Compares the text itself, so the layout of the file is checked as well as its values.
  EXPECT_EQ(folder.text(qa::kAutomationRulesFile), qr::to_json_pretty(*stored_profile));
}

TEST_F(AutomationCommands, GoalRulesChangeUnlessTheGoalIsRunning) {
  // The six runs all have the status running and differ in the status of their goal, so a refusal
  // can come from the goal alone.
  edit<qa::AutomationRunList>([](qa::AutomationRunList& list) {
    for (const char* status : {"queued", "paused", "completed", "failed", "cancelled", "running"})
      list.runs.push_back(stored_run("running", status));
  });
  // A copy taken before any command runs, used below to show what an update changed and what it
  // left as it was.
  const auto runs_before = quarrow_test::held<qa::AutomationRunList>(store).runs;
  qa::AutomationGoalRuleConfig rules;
  rules.pause_on_git_push = false;
  // Above the upper limit on purpose: 20 must come back as 8.
  rules.max_rounds_per_goal = 20;

  for (std::size_t i = 0; i < runs_before.size(); ++i) {
    const qa::AutomationGoal& goal = runs_before[i].goals[0];
    auto answer = qa::update_automation_goal_rule_config(store, goal.id, rules);
    if (goal.status == "running") {
      EXPECT_EQ(error_of(answer), qa::kGoalRunningRules);
      // A refusal must leave the whole run as it was, with no event added and no new time stamp.
      EXPECT_EQ(quarrow_test::held<qa::AutomationRunList>(store).runs[i], runs_before[i]);
      continue;
    }
    ASSERT_TRUE(answer) << goal.status << ": " << answer.error();
    EXPECT_EQ(answer->goals[0].rule_config.max_rounds_per_goal, 8u);
    EXPECT_FALSE(answer->goals[0].rule_config.pause_on_git_push);
    // The rules belong to one goal; its neighbour in the same run keeps its own.
    EXPECT_EQ(answer->goals[1].rule_config, runs_before[i].goals[1].rule_config);
    // Goal and run carry the same time stamp, so one change does not look like two.
    EXPECT_EQ(answer->goals[0].updated_at, answer->updated_at);
    EXPECT_TRUE(answer->updated_at.ends_with("+00:00")) << answer->updated_at;
    // Exactly one event is added, and it goes to the front, where the next lines look for it.
    ASSERT_EQ(answer->events.size(), runs_before[i].events.size() + 1);
    EXPECT_EQ(answer->events[0].title, "Goal rules updated");
    EXPECT_EQ(answer->events[0].goal_id, std::optional<std::string>(goal.id));
    EXPECT_EQ(answer->status, runs_before[i].status);
    // Reading index i in the file shows that the updated run kept its place. The planted runs get
    // there too, as the first accepted update writes the whole list.
    EXPECT_EQ(stored<qa::AutomationRun>(qa::kAutomationRunsFile).at(i), *answer);
  }
}

TEST_F(AutomationCommands, ErrorTexts) {
  auto job = qa::create_automation_job(nullptr, store, job_draft("Real"));
  auto workflow = qa::create_automation_workflow(nullptr, store, workflow_draft("Real"));
  ASSERT_TRUE(job && workflow);
  // Differs from the real id in the case of its first character, to show that ids are matched
  // exactly. The id has to start with a letter for this, since toupper leaves a digit unchanged.
  const std::string job_case =
      std::string(1, static_cast<char>(std::toupper(job->id[0]))) + job->id.substr(1);
  // Plants an active run whose job id belongs to no job, which is what sets the order of the two
  // deletion checks apart below.
  edit<qa::AutomationRunList>([&](qa::AutomationRunList& list) {
    list.runs = {stored_run("scheduled")};
    list.runs[0].job_id = "only-a-run";
  });
  const std::string goal_id = quarrow_test::held<qa::AutomationRunList>(store).runs[0].goals[0].id;
  qa::AutomationWorkflowDraft no_nodes = workflow_draft("Empty");
  no_nodes.nodes.clear();

  // The initialisers run from top to bottom, so all the commands have been called before the first
  // comparison. Some rows carry two faults at once: an unknown id with a bad cron expression or
  // with no nodes answers "not found", so the lookup comes before the draft is checked.
  const std::pair<std::string, std::string> rows[] = {
      {error_of(qa::get_automation_job(store, " " + job->id)), "Automation job not found."},
      {error_of(qa::get_automation_job(store, job_case)), "Automation job not found."},
      {error_of(qa::update_automation_job(nullptr, store, "nope", job_draft("x"), std::nullopt)),
       "Automation job not found."},
      {error_of(
           qa::update_automation_job(nullptr, store, "nope", job_draft("x", "61 * * * *"), std::nullopt)),
       "Automation job not found."},
      {error_of(qa::delete_automation_job(nullptr, store, "nope")), "Automation job not found."},
      // The active-run check comes first, even for an id no job has.
      {error_of(qa::delete_automation_job(nullptr, store, "only-a-run")),
       "This job has active runs and cannot be deleted yet."},
      {error_of(qa::create_automation_job(nullptr, store, job_draft("x", "61 * * * *"))),
       "Invalid cron expression: Invalid expression: Invalid cron expression."},
      {error_of(qa::get_automation_workflow(store, workflow->id + " ")), "Automation workflow not found."},
      {error_of(qa::update_automation_workflow(nullptr, store, "nope", no_nodes, std::nullopt)),
       "Automation workflow not found."},
      {error_of(qa::delete_automation_workflow(nullptr, store, "nope")), "Automation workflow not found."},
      {error_of(qa::create_automation_workflow(nullptr, store, no_nodes)),
       "At least one workflow node is required."},
      {error_of(qa::update_automation_workflow(nullptr, store, workflow->id, no_nodes, std::nullopt)),
       "At least one workflow node is required."},
      {error_of(qa::update_automation_goal_rule_config(store, " " + goal_id, {})),
       "Automation goal not found."},
  };
  for (const auto& [got, want] : rows) EXPECT_EQ(got, want);
  // Nothing the refusals touched reached the files.
  EXPECT_EQ(stored<qa::AutomationJob>(qa::kAutomationJobsFile), std::vector{*job});
  EXPECT_EQ(stored<qa::AutomationWorkflow>(qa::kAutomationWorkflowsFile), std::vector{*workflow});
}

TEST_F(AutomationCommands, APoisonedListFailsEveryCommandOnIt) {
  try {
    // The exception destroys the guard while it still holds the lock, and that is what poisons it.
    // The guard must therefore be alive at the throw.
    auto guard = store.part<qa::AutomationJobList>()->lock();
    throw std::runtime_error("inside");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(error_of(qa::list_automation_jobs(store)), quarrow::kPoisonedLock);
  EXPECT_EQ(error_of(qa::create_automation_job(nullptr, store, job_draft("x"))), quarrow::kPoisonedLock);
  // No job is called "x", yet the answer is the poisoned lock and not "not found": the list cannot
  // be searched at all.
  EXPECT_EQ(error_of(qa::delete_automation_job(nullptr, store, "x")), quarrow::kPoisonedLock);
}

// A write that fails is answered with its text; the change stays in memory and
// reaches the file with the next write that succeeds.
TEST_F(AutomationCommands, AFailedWriteKeepsTheChangeForTheNextOne) {
  const std::string path = folder.file(qa::kAutomationJobsFile);
  std::filesystem::remove(path);
  // A directory with something in it now has the file's name, so the jobs file cannot be written
  // there.
  std::filesystem::create_directories(path + "/in-the-way");
  auto created = qa::create_automation_job(nullptr, store, job_draft("Pending"));
  ASSERT_FALSE(created);
  EXPECT_FALSE(created.error().empty());
  // The create answered with an error, yet the job is in the list: memory is changed before the
  // write and not rolled back.
  EXPECT_EQ(qa::list_automation_jobs(store)->size(), 1u);

  std::filesystem::remove_all(path);
  ASSERT_TRUE(qa::create_automation_job(nullptr, store, job_draft("Next")));
  // Pending and Next are both in the file, because a write puts out the whole list and not just
  // the newest change.
  EXPECT_EQ(stored<qa::AutomationJob>(qa::kAutomationJobsFile).size(), 2u);
}

}  // namespace

namespace {

// Two editors that opened one job (or workflow) at the same `updatedAt`, each saving its own draft.
TEST_F(AutomationCommands, TwoEditorsOfOneDefinitionKeepBothFieldsOrAreToldOfTheClash) {
  // The functions a and b each make one editor's change to a draft. A clash text must turn up in
  // the second editor's error.
  struct Case {
    const char* what;
    std::function<void(qa::AutomationJobDraft&)> a;
    std::function<void(qa::AutomationJobDraft&)> b;
    const char* clash;  // null: both kept
  };
  const std::vector<Case> cases = {
      {"a name and a description", [](auto& d) { d.name = "Renamed"; },
       [](auto& d) { d.description = "Sweeps nightly"; }, nullptr},
      {"a goal and a schedule", [](auto& d) { d.goal = "Sweep the caches"; },
       [](auto& d) { d.cron_expression = "0 4 * * *"; }, nullptr},
      {"one name, two values", [](auto& d) { d.name = "From A"; }, [](auto& d) { d.name = "From B"; },
       "name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto job = qa::create_automation_job(nullptr, store, job_draft("Nightly"));
    ASSERT_TRUE(job);
    // Copies the draft part out of the stored job, so both editors begin with the same full set of
    // fields and differ just where a and b change them.
    qa::AutomationJobDraft a = *job, b = *job;
    c.a(a);
    c.b(b);
    auto first = qa::update_automation_job(nullptr, store, job->id, a, job->updated_at);
    ASSERT_TRUE(first) << first.error();
    // Names the same version as the first save, which has replaced it by now. The store has to
    // work out which fields this editor changed from that older version, not from the current one.
    auto second = qa::update_automation_job(nullptr, store, job->id, b, job->updated_at);
    if (c.clash) {
      ASSERT_FALSE(second);
      EXPECT_NE(second.error().find("任务已被另一个页面修改"), std::string::npos) << second.error();
      EXPECT_NE(second.error().find(c.clash), std::string::npos) << second.error();
      // After a clash the job is exactly what the first editor saved; no part of the second draft
      // is mixed in.
      EXPECT_EQ(*qa::get_automation_job(store, job->id), *first);
      continue;
    }
    ASSERT_TRUE(second) << second.error();
    // The expected result is the original with both changes applied, independent of the order in
    // which they were saved.
    qa::AutomationJobDraft both = *job;
    c.a(both);
    c.b(both);
    EXPECT_EQ(static_cast<const qa::AutomationJobDraft&>(*second).name, both.name);
    EXPECT_EQ(second->description, both.description);
    EXPECT_EQ(second->goal, both.goal);
    EXPECT_EQ(second->cron_expression, both.cron_expression);
    // Jobs from earlier cases stay in the store, but the one made in this pass is the newest and
    // so comes first.
    EXPECT_EQ(stored<qa::AutomationJob>(qa::kAutomationJobsFile).at(0), *second);
  }

  auto workflow = qa::create_automation_workflow(nullptr, store, workflow_draft("Flow"));
  ASSERT_TRUE(workflow);
  qa::AutomationWorkflowDraft renamed = workflow_draft("Flow, renamed");
  // This draft still says "Flow", the name it was opened with. The merge must read that as
  // untouched and not as undoing the rename saved just before.
  qa::AutomationWorkflowDraft regoaled = workflow_draft("Flow");
  regoaled.nodes[0].goal = "Build and test";
  ASSERT_TRUE(qa::update_automation_workflow(nullptr, store, workflow->id, renamed, workflow->updated_at));
  auto merged = qa::update_automation_workflow(nullptr, store, workflow->id, regoaled, workflow->updated_at);
  ASSERT_TRUE(merged) << merged.error();
  EXPECT_EQ(merged->name, "Flow, renamed");
  EXPECT_EQ(merged->nodes.at(0).goal, "Build and test");
  // An editor open since before a restart names a version no longer kept.
  EXPECT_NE(
      error_of(qa::update_automation_workflow(nullptr, store, workflow->id, renamed, "2000-01-01T00:00:00Z"))
          .find("工作流已被另一个页面修改"),
      std::string::npos);
}

}  // namespace
