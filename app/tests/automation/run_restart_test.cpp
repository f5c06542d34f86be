// The program end to end: `quarrow --headless` starts the worker of a planted
// "scheduled" run, is killed with SIGKILL while the round waits on a stalled
// model, leaves no CLI behind and whole store files, and after a restart the
// run ends as if the round had run once.

#include <signal.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "automation/store_files.hpp"
#include "engine_fixture.hpp"
#include "records/record_kit.hpp"
#include "support/programs.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace {

using namespace quarrow_test;
namespace qp = quarrow::process;
namespace qr = quarrow::records;

class HeadlessRun : public EngineOnPeers {
 protected:
  // Lies below the temporary home that the launched program gets through its environment, so test
  // and program look at the same file.
  std::string runs_file() const { return home_->home() + "/.local/share/quarrow/" + qa::kAutomationRunsFile; }

  // Starts the built program with the fixture's environment. A failed start is recorded and gives
  // null, so each caller has to assert the result before using it.
  std::unique_ptr<qp::SpawnedChild> launch() {
    qp::LaunchSpec spec;
    spec.program = built_program("quarrow");
    spec.args = {"--headless"};
    spec.env = home_->env();
    spec.env["QUARROW_DATA_DIR"] = home_->home() + "/data";
    // Nobody reads the program's output here, and a pipe left unread could fill up and block it.
    spec.stdout_mode = qp::Stdio::Null;
    spec.stderr_mode = qp::Stdio::Null;
    auto program = qp::spawn_child(spec);
    EXPECT_TRUE(program) << program.error();
    return program ? std::make_unique<qp::SpawnedChild>(std::move(*program)) : nullptr;
  }

  // Reads the file anew on each call, so it can be polled while the program writes. A file that
  // does not parse and an id that is not there both give no value, which a waiting caller takes as
  // "not yet".
  std::optional<qa::AutomationRun> stored_run_of(const std::string& id) const {
    auto runs = qr::read_json_text<std::vector<qa::AutomationRun>>(read_file(runs_file()));
    if (!runs) return std::nullopt;
    for (const auto& run : *runs)
      if (run.id == id) return run;
    return std::nullopt;
  }
};

std::size_t count(const std::vector<std::string>& titles, const std::string& title) {
  return static_cast<std::size_t>(std::count(titles.begin(), titles.end(), title));
}

TEST_F(HeadlessRun, AKilledRoundRunsAgainAfterTheRestartAndTheRunCompletes) {
  // The first round stalls; the one after the restart answers.
  start({{"anthropic", Json::array({{{"stall", "after_start"}}})},
         {"anthropic_default", {{"text", "I wrote README.md."}}},
         {"rules", Json::array({judge_rule(1, verdict_reply("pass", true))})}});
  // The run is planted through the test's own store and then copied into the file the program will
  // read. That copy must be made before the store is released below, since `run_of` needs it.
  const std::string id = plant("claude");
  std::filesystem::create_directories(std::filesystem::path(runs_file()).parent_path());
  write_file(runs_file(), qr::to_json_pretty(std::vector{run_of(id)}));
  store_.reset();  // the program must hold the automation folder itself

  auto first = launch();
  ASSERT_TRUE(first);
  // The kill must hit a round in progress. A model request in the log proves that the worker has
  // started its CLI and is now waiting for the stalled answer.
  ASSERT_TRUE(fake_->wait_for_requests(
      [](const std::vector<Json>& log) {
        return std::any_of(log.begin(), log.end(),
                           [](const Json& r) { return r.value("kind", "") == "model"; });
      },
      std::chrono::seconds(90)))
      << fake_->stderr_text();
  ::kill(first->process->pid(), SIGKILL);
  // The program has to be gone before its files are read and before a second one takes over the
  // same folder.
  ASSERT_TRUE(first->process->wait_for(std::chrono::seconds(10)));
  // SIGKILL gives the program no chance to clean up, so its CLI processes have to end without its
  // help.
  EXPECT_TRUE(peers::home_processes_gone(home_->home()))
      << "left running: " << peers::processes_of_home(home_->home()).size();
  const std::string folder = home_->home() + "/.local/share/quarrow/";
  // These reads check that the kill left no half-written file: a cut-off JSON text would fail to
  // parse.
  EXPECT_TRUE(
      qr::read_json_text<std::vector<qa::AutomationJob>>(read_file(folder + qa::kAutomationJobsFile)));
  EXPECT_TRUE(qr::read_json_text<std::vector<qa::AutomationWorkflow>>(
      read_file(folder + qa::kAutomationWorkflowsFile)));
  EXPECT_TRUE(qr::read_json_text<std::vector<qa::AutomationWorkflowRun>>(
      read_file(folder + qa::kAutomationWorkflowRunsFile)));
  EXPECT_TRUE(qr::read_json_text<qa::AutomationRuleProfile>(read_file(folder + qa::kAutomationRulesFile)));
  auto killed = stored_run_of(id);
  ASSERT_TRUE(killed);
  // The killed program could not record an end, so the file still says "running". The second start
  // has to pick the run up from this state.
  EXPECT_EQ(killed->status, "running");

  auto second = launch();
  ASSERT_TRUE(second);
  EXPECT_TRUE(wait_until(
      [&] {
        auto run = stored_run_of(id);
        return run && run->status == "completed";
      },
      std::chrono::seconds(120)));
  // Stopping the program before the final read means the record checked below can no longer
  // change.
  second->process->signal_group(SIGTERM);
  auto ended = second->process->wait_for(std::chrono::seconds(20));
  ASSERT_TRUE(ended);
  EXPECT_FALSE(ended->timed_out);

  auto run = stored_run_of(id);
  ASSERT_TRUE(run);
  // The titles come oldest first, the reverse of the stored order, so the last one is the newest
  // event.
  const auto titles = event_titles(*run);
  EXPECT_EQ(count(titles, "Host restarted"), 1u);
  EXPECT_EQ(count(titles, "Goal accepted"), 1u);
  EXPECT_EQ(count(titles, "Run completed"), 1u);
  EXPECT_EQ(titles.back(), "Run completed");
  // The round cut off by the kill is not counted: two rounds were started, but the record shows
  // one.
  EXPECT_EQ(run->goals[0].round_count, 1u);
  EXPECT_EQ(run->goals[0].status, "completed");
}

// The workflow cron thread of the running program: an enabled workflow on a
// five-second schedule gets a run triggered by cron; a disabled one none.
TEST_F(HeadlessRun, TheWorkflowCronThreadTriggersAnEnabledWorkflow) {
  OfflineOptions no_clis;
  no_clis.clis_on_path = false;  // the node fails at once: nothing real starts
  start(Json::object(), no_clis);
  store_.reset();
  const std::string folder = home_->home() + "/.local/share/quarrow/";
  std::filesystem::create_directories(folder);
  // The first workflow in this file is the enabled one and the second is disabled; the checks at
  // the end go by these positions.
  write_file(folder + qa::kAutomationWorkflowsFile, qr::to_json_pretty(cron_workflows()));

  auto program = launch();
  ASSERT_TRUE(program);
  // Declared outside the poll so that the last list that parsed is still there for the checks
  // after the wait.
  std::vector<qa::AutomationWorkflowRun> runs;
  EXPECT_TRUE(wait_until(
      [&] {
        auto read = qr::read_json_text<std::vector<qa::AutomationWorkflowRun>>(
            read_file(folder + qa::kAutomationWorkflowRunsFile));
        if (read) runs = *read;
        return !runs.empty();
      },
      std::chrono::seconds(30)));
  program->process->signal_group(SIGTERM);
  ASSERT_TRUE(program->process->wait_for(std::chrono::seconds(20)));
  ASSERT_FALSE(runs.empty());
  // The disabled workflow shares the file, so a run of any other id would show that it had fired.
  for (const auto& run : runs) {
    EXPECT_EQ(run.workflow_id, "wf-cron");
    EXPECT_EQ(run.trigger_source, "cron");
  }
  const auto& first = runs.back();
  ASSERT_GE(first.events.size(), 2u);
  // Events are stored newest first, which puts the second oldest at size minus two. The size check
  // above keeps this index valid.
  EXPECT_EQ(first.events[first.events.size() - 2].title, "Workflow triggered");
  auto stored = qr::read_json_text<std::vector<qa::AutomationWorkflow>>(
      read_file(folder + qa::kAutomationWorkflowsFile));
  ASSERT_TRUE(stored);
  ASSERT_TRUE((*stored)[0].last_triggered_at);
  const std::string& fired = *(*stored)[0].last_triggered_at;
  EXPECT_TRUE(fired.ends_with("+00:00")) << fired;
  // Seventeen characters come before the seconds in the stamp, so a time of 10:20:35 gives "35",
  // and 35 % 5 is 0. The stamp thus holds a second of the schedule.
  EXPECT_EQ(std::stoi(fired.substr(17, 2)) % 5, 0) << fired;
  EXPECT_FALSE((*stored)[1].last_triggered_at);
}

TEST_F(HeadlessRun, TheJobCronThreadFiresDueJobsOncePerPass) {
  OfflineOptions no_clis;
  no_clis.clis_on_path = false;  // the runs fail at once: nothing real starts
  start(Json::object(), no_clis);
  store_.reset();
  const auto now = std::chrono::system_clock::now();
  qa::AutomationJob every_five;
  every_five.id = "job-five";
  every_five.name = "Every five";
  every_five.project_root = home_->workspace();
  every_five.project_name = "Demo";
  every_five.goal = "Do it.";
  every_five.expected_outcome = "Done.";
  every_five.default_execution_mode = "codex";
  // Six fields, with the seconds first: due at every second divisible by five.
  every_five.cron_expression = "*/5 * * * * *";
  every_five.created_at = every_five.updated_at = qa::time_stamp_text(now);
  // The later jobs are copies, so they differ from the first only in what is set on them here.
  qa::AutomationJob behind = every_five;
  behind.id = "job-behind";
  behind.cron_expression = "0 * * * * *";
  // With the clock at 12:07:42 this gives 12:04:00, so the minutes 12:05, 12:06 and 12:07 are
  // already missed when the program starts.
  behind.last_triggered_at =
      qa::time_stamp_text(std::chrono::floor<std::chrono::minutes>(now) - std::chrono::minutes(3));
  qa::AutomationJob disabled = every_five;
  disabled.id = "job-off";
  disabled.enabled = false;
  qa::AutomationJob refused = every_five;
  refused.id = "job-refused";
  // Minute 61 does not exist, so the expression can never be due. The job must be passed over
  // without holding up the others.
  refused.cron_expression = "61 * * * *";
  const std::string folder = home_->home() + "/.local/share/quarrow/";
  std::filesystem::create_directories(folder);
  // The order matters: the checks on the stored jobs use index 0 for the five-second job, 2 for
  // the disabled and 3 for the refused one.
  write_file(folder + qa::kAutomationJobsFile,
             qr::to_json_pretty(std::vector{every_five, behind, disabled, refused}));

  auto program = launch();
  ASSERT_TRUE(program);
  std::vector<qa::AutomationRun> runs;
  // Works on the list from the last successful poll and turns it round, so index 0 is the oldest
  // run of the job.
  const auto runs_of = [&](const std::string& job_id) {
    std::vector<qa::AutomationRun> found;
    for (auto it = runs.rbegin(); it != runs.rend(); ++it)
      if (it->job_id == job_id) found.push_back(*it);  // oldest first
    return found;
  };
  // Two passes at least: the five-second job and the missed minutes one per pass.
  EXPECT_TRUE(wait_until(
      [&] {
        if (auto read = qr::read_json_text<std::vector<qa::AutomationRun>>(read_file(runs_file())))
          runs = *read;
        // Two runs of the job that is behind take two passes, which is why the wait is longer than
        // for the workflow.
        return !runs_of("job-five").empty() && runs_of("job-behind").size() >= 2;
      },
      std::chrono::seconds(45)));
  program->process->signal_group(SIGTERM);
  ASSERT_TRUE(program->process->wait_for(std::chrono::seconds(20)));
  auto stored =
      qr::read_json_text<std::vector<qa::AutomationJob>>(read_file(folder + qa::kAutomationJobsFile));
  ASSERT_TRUE(stored);

  const auto five = runs_of("job-five");
  ASSERT_FALSE(five.empty());
  EXPECT_EQ(five[0].trigger_source, "cron");
  const auto titles = event_titles(five[0]);  // oldest first
  ASSERT_GE(titles.size(), 2u);
  EXPECT_EQ(titles[0], "Run created");
  EXPECT_EQ(titles[1], "Run triggered");
  ASSERT_TRUE((*stored)[0].last_triggered_at);
  const std::string& fired = *(*stored)[0].last_triggered_at;
  EXPECT_TRUE(fired.ends_with("+00:00")) << fired;
  EXPECT_EQ(std::stoi(fired.substr(17, 2)) % 5, 0) << fired;

  // Never two of the missed minutes in one pass: their runs lie a pass apart.
  const auto missed = runs_of("job-behind");
  for (std::size_t i = 1; i < missed.size(); ++i) {
    // Compares neighbours in age order by their creation time. Two missed minutes started in the
    // same pass would lie almost no time apart and fail the ten-second bound.
    const auto gap =
        *qa::read_time_stamp(missed[i].created_at) - *qa::read_time_stamp(missed[i - 1].created_at);
    EXPECT_GE(gap, std::chrono::seconds(10)) << missed[i - 1].created_at << " " << missed[i].created_at;
  }
  EXPECT_TRUE(runs_of("job-off").empty());
  EXPECT_TRUE(runs_of("job-refused").empty());
  EXPECT_FALSE((*stored)[2].last_triggered_at);
  EXPECT_FALSE((*stored)[3].last_triggered_at);
  // The refused expression stays in the file as it was written, neither corrected nor removed.
  EXPECT_EQ((*stored)[3].cron_expression, "61 * * * *");
}

}  // namespace
