// The cron pass as a function of the definitions and the pass instant, in
// Europe/Berlin across both 2025 clock changes; then the workflow cron thread
// of an assembled store firing a workflow.

#include "automation/cron_scheduler.hpp"

#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include "automation/run_workers.hpp"
#include "automation_test_support.hpp"
#include "engine_fixture.hpp"
#include "support/wait.hpp"

namespace {

using namespace quarrow_test;
using quarrow::SystemTime;

// Without `last` the job has never fired, and a pass counts from `created`. updated_at starts
// equal to created_at, so a later difference shows that a pass wrote to the job.
qa::AutomationJob cron_job(const std::string& id, std::optional<std::string> cron, std::string created,
                           std::optional<std::string> last = std::nullopt) {
  qa::AutomationJob j;
  j.id = id;
  j.cron_expression = std::move(cron);
  j.created_at = std::move(created);
  j.updated_at = j.created_at;
  j.last_triggered_at = std::move(last);
  return j;
}

// `passes` and `fires` are read with the same index, so they must have equal length. The job is
// carried from one pass to the next within a case.
struct PassCase {
  std::string name;
  qa::AutomationJob job;
  std::vector<std::string> passes;                // pass instants, in order
  std::vector<std::optional<std::string>> fires;  // the fire time recorded by each pass, none when none
};

// The base is the last recorded fire, else the creation time. A pass takes the first scheduled
// time after that base and fires if it is not later than the pass instant, so a fire due exactly
// at the instant counts. Whatever else is overdue waits for later passes.
TEST(CronPass, FiresEachDueDefinitionOncePerPassFromItsBase) {
  ScopedTimeZone zone("Europe/Berlin");
  // This schedule is due every minute, so at 10:05 the flag is all that holds it back.
  qa::AutomationJob disabled = cron_job("off", "0 * * * * *", "2025-06-02T10:00:20+02:00");
  disabled.enabled = false;
  // In "three behind" the last fire is 09:57. The pass at 10:00:30 records 09:58, the next ones
  // 09:59 and 10:00, the one at 10:01:15 records 10:01, and at 10:01:30 nothing is due before
  // 10:02. With unreadable times the base lies shortly before the pass: a fire 30 seconds old is
  // still taken, one 70 seconds old is not. In "clock set back" nothing fires until the clock has
  // passed the recorded 12:00 and reached 12:01.
  const std::vector<PassCase> cases = {
      {"disabled", disabled, {"2025-06-02T10:05:00+02:00"}, {std::nullopt}},
      {"no expression",
       cron_job("none", std::nullopt, "2025-06-02T10:00:20+02:00"),
       {"2025-06-02T10:05:00+02:00"},
       {std::nullopt}},
      {"refused expression",
       cron_job("bad", "61 * * * *", "2025-06-02T10:00:20+02:00"),
       {"2025-06-02T10:05:00+02:00", "2025-06-02T10:06:00+02:00"},
       {std::nullopt, std::nullopt}},
      {"first fire after creation",
       cron_job("new", "0 * * * * *", "2025-06-02T10:00:20+02:00"),
       {"2025-06-02T10:00:59+02:00", "2025-06-02T10:01:00.250+02:00", "2025-06-02T10:01:40+02:00",
        "2025-06-02T10:02:00+02:00"},
       {std::nullopt, "2025-06-02T10:01:00+02:00", std::nullopt, "2025-06-02T10:02:00+02:00"}},
      {"three behind, one per pass",
       cron_job("late", "0 * * * * *", "2025-06-01T00:00:00+02:00", "2025-06-02T09:57:00+02:00"),
       {"2025-06-02T10:00:30+02:00", "2025-06-02T10:00:45+02:00", "2025-06-02T10:01:00+02:00",
        "2025-06-02T10:01:15+02:00", "2025-06-02T10:01:30+02:00"},
       {"2025-06-02T09:58:00+02:00", "2025-06-02T09:59:00+02:00", "2025-06-02T10:00:00+02:00",
        "2025-06-02T10:01:00+02:00", std::nullopt}},
      {"unreadable times: only the last minute",
       cron_job("lost", "0 0 10 * * *", "yesterday", "soon"),
       {"2025-06-02T10:00:30+02:00"},
       {"2025-06-02T10:00:00+02:00"}},
      {"unreadable times: older fires are not caught up",
       cron_job("lost2", "0 0 10 * * *", "x", "y"),
       {"2025-06-02T10:01:10+02:00"},
       {std::nullopt}},
      {"clock set back",
       cron_job("back", "0 * * * * *", "2025-06-01T00:00:00+02:00", "2025-06-02T12:00:00+02:00"),
       {"2025-06-02T11:00:00+02:00", "2025-06-02T12:00:30+02:00", "2025-06-02T12:01:00+02:00"},
       {std::nullopt, std::nullopt, "2025-06-02T12:01:00+02:00"}},
      {"a past year, its last time fired",
       cron_job("old", "0 0 0 1 1 * 2020", "2019-01-01T00:00:00+01:00", "2020-01-01T00:00:00+01:00"),
       {"2025-06-02T10:00:00+02:00"},
       {std::nullopt}},
      // 09:00 local on both sides of each change.
      {"daily 09:00 in spring",
       cron_job("spring9", "0 0 9 * * *", "2025-03-01T00:00:00+01:00", "2025-03-29T09:00:00+01:00"),
       {"2025-03-30T08:59:59+02:00", "2025-03-30T09:00:00+02:00"},
       {std::nullopt, "2025-03-30T09:00:00+02:00"}},
      {"daily 09:00 in autumn",
       cron_job("autumn9", "0 0 9 * * *", "2025-10-01T00:00:00+02:00", "2025-10-25T09:00:00+02:00"),
       {"2025-10-26T08:59:59+01:00", "2025-10-26T09:00:00+01:00"},
       {std::nullopt, "2025-10-26T09:00:00+01:00"}},
      // 02:30 is skipped in spring (fires right after, at 03:00) and repeated in autumn (fires once).
      {"02:30 in spring",
       cron_job("spring230", "0 30 2 * * *", "2025-03-01T00:00:00+01:00", "2025-03-29T02:30:00+01:00"),
       {"2025-03-30T03:00:00+02:00", "2025-03-30T03:30:00+02:00"},
       {"2025-03-30T03:00:00+02:00", std::nullopt}},
      {"02:30 in autumn",
       cron_job("autumn230", "0 30 2 * * *", "2025-10-01T00:00:00+02:00", "2025-10-25T02:30:00+02:00"),
       {"2025-10-26T02:40:00+01:00", "2025-10-26T02:45:00+01:00"},
       {"2025-10-26T02:30:00+02:00", std::nullopt}},
  };
  for (const auto& c : cases) {
    // The list lives as long as the case, because the fire time written by one pass is the base of
    // the next.
    std::vector<qa::AutomationJob> jobs = {c.job};
    for (std::size_t i = 0; i < c.passes.size(); ++i) {
      // Copied before the pass so that a pass with nothing due can be shown to leave the whole job
      // alone, updated_at included.
      const qa::AutomationJob before = jobs[0];
      const auto fired = qa::run_cron_pass(jobs, at(c.passes[i]));
      if (!c.fires[i]) {
        EXPECT_TRUE(fired.empty()) << c.name << " pass " << i;
        EXPECT_EQ(jobs[0], before) << c.name << " pass " << i;
        continue;
      }
      // Exactly one id is expected even when several fires are overdue.
      ASSERT_EQ(fired, (std::vector<std::string>{c.job.id})) << c.name << " pass " << i;
      ASSERT_TRUE(jobs[0].last_triggered_at);
      // Compared as instants, not text: the table uses Berlin offsets while the pass records UTC,
      // so 10:01:00+02:00 is stored as 08:01:00+00:00.
      EXPECT_EQ(at(*jobs[0].last_triggered_at), at(*c.fires[i])) << c.name << " pass " << i;
      EXPECT_TRUE(jobs[0].last_triggered_at->ends_with("+00:00")) << *jobs[0].last_triggered_at;
      // updated_at takes the pass instant, not the fire time. In "three behind" the first pass
      // records a fire at 09:58:00 and an update at 10:00:30.
      EXPECT_EQ(at(jobs[0].updated_at), at(c.passes[i])) << c.name;
    }
  }
}

// Both workflows were created at 08:00:01, so the next multiple of five seconds, 08:00:05, is due
// for each by the pass at 08:00:07. The ids come back in the order of the list.
TEST(CronPass, TwoDueDefinitionsFireInListOrder) {
  std::vector<qa::AutomationWorkflow> workflows(2);
  for (std::size_t i = 0; i < 2; ++i) {
    workflows[i].id = "wf-" + std::to_string(i);
    workflows[i].cron_expression = "*/5 * * * * *";
    workflows[i].created_at = "2025-06-02T08:00:01+00:00";
  }
  EXPECT_EQ(qa::run_cron_pass(workflows, at("2025-06-02T08:00:07+00:00")),
            (std::vector<std::string>{"wf-0", "wf-1"}));
  // Here the text itself is compared: the scheduled second, with no fraction, not the 08:00:07 of
  // the pass.
  EXPECT_EQ(workflows[1].last_triggered_at, "2025-06-02T08:00:05+00:00");
}

class WorkflowCron : public EngineOnPeers {};

TEST_F(WorkflowCron, TheThreadTriggersADueWorkflowWithTheSourceCron) {
  OfflineOptions no_clis;
  no_clis.clis_on_path = false;  // the run's node fails at once: nothing real starts
  start(Json::object(), no_clis);
  // The definitions are put straight into the store's list before the thread is started, so its
  // passes find them without any create command.
  store_->part<qa::AutomationWorkflowList>()->lock().value()->workflows = cron_workflows();

  ASSERT_TRUE(qa::spawn_workflow_cron_scheduler(*store_, nullptr, std::chrono::milliseconds(200)));
  std::vector<qa::AutomationWorkflowRun> runs;
  ASSERT_TRUE(wait_until(
      [&] {
        // The lock is a temporary that ends with this statement. Only the copy is kept, so the
        // cron thread is not held up between polls.
        runs = store_->part<qa::AutomationWorkflowRunList>()->lock().value()->runs;
        return !runs.empty();
      },
      std::chrono::seconds(20)));
  const qa::AutomationWorkflowRun& run = runs.back();
  EXPECT_EQ(run.workflow_id, "wf-cron");
  EXPECT_EQ(run.trigger_source, "cron");
  std::vector<std::string> titles;
  // Events are kept newest first, so walking them backwards gives the order in which they
  // happened.
  for (auto it = run.events.rbegin(); it != run.events.rend(); ++it) titles.push_back(it->title);
  // Guards the two index reads below. Only the first two titles are checked, because the failing
  // node may have added more by now.
  ASSERT_GE(titles.size(), 2u);
  EXPECT_EQ(titles[0], "Workflow run created");
  EXPECT_EQ(titles[1], "Workflow triggered");
  const auto stored = store_->part<qa::AutomationWorkflowList>()->lock().value()->workflows;
  ASSERT_TRUE(stored[0].last_triggered_at);
  const std::string& fired = *stored[0].last_triggered_at;
  EXPECT_TRUE(fired.ends_with("+00:00")) << fired;
  // Characters 17 and 18 are the seconds, as the "05" in 2025-06-02T08:00:05+00:00. They must be a
  // multiple of five because the scheduled time is recorded, not the moment the thread woke up.
  EXPECT_EQ(std::stoi(fired.substr(17, 2)) % 5, 0) << fired;
  // The second workflow of the list must not have been touched by the passes that fired the first.
  EXPECT_FALSE(stored[1].last_triggered_at);
}

class JobCron : public EngineOnPeers {};

// A job whose schedule fires faster than its run ends never has two runs at
// once: each fire meanwhile is skipped and noted on the run still active.
TEST_F(JobCron, AFireWhileTheJobsRunIsActiveIsSkippedAndNoted) {
  // Three pieces sent 1500 ms apart stretch an answer over at least three seconds, while the job
  // below is due every second. Fires are therefore bound to arrive during a run; a quick answer
  // would leave nothing to skip.
  start({{"anthropic_default",
          {{"deltas", Json::array({"Working", " on", " it"})}, {"delta_interval_ms", 1500}}}});
  qa::AutomationJobDraft draft;
  draft.workspace_id = "w";
  draft.project_root = home_->workspace();
  draft.project_name = "Demo";
  draft.name = "Every second";
  draft.goal = "Write README.md saying hello.";
  draft.expected_outcome = "README.md says hello.";
  draft.default_execution_mode = "claude";
  draft.cron_expression = "* * * * * *";
  // This builds the job from the draft without being given the store, so the test puts it into the
  // list itself.
  auto job = qa::create_job_from_draft(draft);
  ASSERT_TRUE(job) << job.error();
  store_->part<qa::AutomationJobList>()->lock().value()->jobs = {*job};

  ASSERT_TRUE(qa::spawn_job_cron_scheduler(*store_, nullptr, std::chrono::milliseconds(200)));
  std::size_t most_at_once = 0;
  std::vector<qa::AutomationRun> runs;
  // The full eight seconds are always watched. That a second run never appears can't be shown by
  // stopping at the first good sample.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  while (std::chrono::steady_clock::now() < until) {
    runs = store_->part<qa::AutomationRunList>()->lock().value()->runs;
    // A run counts as active from being scheduled until its validation is over, not just while it
    // is running.
    const auto active = std::count_if(runs.begin(), runs.end(), [](const qa::AutomationRun& r) {
      return r.status == "running" || r.status == "validating" || r.status == "scheduled";
    });
    most_at_once = std::max(most_at_once, static_cast<std::size_t>(active));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(runs.empty());
  // Exactly one, so this also fails when no sample ever saw an active run.
  EXPECT_EQ(most_at_once, 1u);
  // `runs` still holds the last sample. All its runs are searched, since the one that carries the
  // note may have ended by then and been followed by another.
  const bool noted = std::any_of(runs.begin(), runs.end(), [](const qa::AutomationRun& r) {
    return std::any_of(r.events.begin(), r.events.end(),
                       [](const qa::AutomationEvent& e) { return e.title == qa::kCronFireSkippedTitle; });
  });
  EXPECT_TRUE(noted);
}

}  // namespace
