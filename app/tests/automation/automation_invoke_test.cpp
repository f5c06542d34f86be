// The automation stores and commands through quarrow-invoke, the way the page
// reaches them: where the five files land, the values a user sees, writes cut
// off by SIGKILL, and a second process beside a running program.

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "automation/store_files.hpp"
#include "platform/app_folder_lock.hpp"
#include "process/child_process.hpp"
#include "store_fixtures.hpp"
#include "support/programs.hpp"
#include "support/wait.hpp"

namespace {

namespace fs = std::filesystem;
namespace qa = quarrow::automation;
namespace qp = quarrow::process;
using Json = nlohmann::json;
using quarrow_test::QuarrowInvoke;
using quarrow_test::read_file;

// Drives the automation commands through separate quarrow-invoke processes and judges them by exit
// code, output and the files they leave. Calls share no memory, so a change lives on between them
// in the files under the data home, except in the last test, where a running program holds the
// folder and answers instead. The kill tests cut such processes off midway and then read the jobs
// file. This table names the five files that a first start is expected to create.
const char* const kStoreFiles[] = {qa::kAutomationJobsFile, qa::kAutomationRunsFile,
                                   qa::kAutomationWorkflowsFile, qa::kAutomationWorkflowRunsFile,
                                   qa::kAutomationRulesFile};

// Points into the "quarrow" folder under the XDG data home, which is not the folder data_dir()
// names; the first test checks that nothing lands in the latter.
std::string store_file(const QuarrowInvoke& invoke, const std::string& name) {
  return invoke.xdg_data_home() + "/quarrow/" + name;
}

std::map<std::string, std::string> store_texts(const QuarrowInvoke& invoke) {
  std::map<std::string, std::string> texts;
  for (const char* name : kStoreFiles) texts[name] = read_file(store_file(invoke, name));
  return texts;
}

// Builds the arguments of create_automation_job. The cron text goes in unchecked, so the same
// helper serves the refused case.
std::string job_json(const std::string& name, const std::string& cron) {
  return Json{{"job",
               {{"workspaceId", "w"},
                {"projectRoot", "/p"},
                {"projectName", "P"},
                {"name", name},
                {"goal", "Sweep the logs"},
                {"expectedOutcome", "Logs swept"},
                {"cronExpression", cron}}}}
      .dump();
}

TEST(AutomationThroughInvoke, AFreshFolderAndTheFirstChanges) {
  QuarrowInvoke invoke;
  // A command that merely reads is enough to create all five files, because start-up writes them
  // before the command is answered.
  auto listed = invoke.call("list_automation_jobs", "{}");
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_EQ(listed.out, "[]\n");
  for (const char* name : kStoreFiles) {
    EXPECT_TRUE(fs::exists(store_file(invoke, name))) << name;
    EXPECT_FALSE(fs::exists(invoke.data_dir() + "/" + name)) << name;
  }

  auto created = invoke.call("create_automation_job", job_json("Weekdays", "0 9 * * 1-5"));
  ASSERT_EQ(created.exit_code, 0) << created.err;
  const Json job = Json::parse(created.out);
  EXPECT_EQ(job["cronExpression"], "0 9 * * 1-5");
  EXPECT_TRUE(job["createdAt"].get<std::string>().ends_with("+00:00")) << job["createdAt"];
  // Kept as raw text, so that the refused create further down can be shown to leave the file
  // identical byte for byte.
  const std::string jobs_text = read_file(store_file(invoke, qa::kAutomationJobsFile));
  EXPECT_EQ(Json::parse(jobs_text).at(0)["id"], job["id"]);

  auto refused = invoke.call("create_automation_job", job_json("Never", "61 * * * *"));
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.err.find("Invalid cron expression: Invalid expression: Invalid cron expression.\n"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(read_file(store_file(invoke, qa::kAutomationJobsFile)), jobs_text);

  // Starts from the profile that start-up wrote, so all other fields are present and valid and
  // just the three limits are put out of line.
  Json profile = Json::parse(read_file(store_file(invoke, qa::kAutomationRulesFile)));
  profile["maxRoundsPerGoal"] = 0;
  profile["maxConsecutiveFailures"] = 9;
  profile["maxNoProgressRounds"] = 0;
  auto updated = invoke.call("update_automation_rule_profile", Json{{"profile", profile}}.dump());
  ASSERT_EQ(updated.exit_code, 0) << updated.err;
  const Json answer = Json::parse(updated.out)["profile"];
  // The same clamping as in a direct call, seen from outside: 0 becomes 1, 9 becomes 5, and 0
  // stays 0.
  EXPECT_EQ(
      std::tuple(answer["maxRoundsPerGoal"], answer["maxConsecutiveFailures"], answer["maxNoProgressRounds"]),
      std::tuple(Json(1), Json(5), Json(0)));
}

TEST(AutomationThroughInvoke, APlantedRunningRunComesBackScheduled) {
  QuarrowInvoke invoke;
  // No process has run yet, so the folder must be made before a runs file can be planted in it.
  fs::create_directories(invoke.xdg_data_home() + "/quarrow");
  qa::AutomationRun run = quarrow_test::stored_run("running", "running");
  quarrow_test::write_file(store_file(invoke, qa::kAutomationRunsFile),
                           quarrow::records::to_json_pretty(std::vector{run}));
  // The command asks for jobs and not for runs. It is the start of a new process that finds the
  // run marked as running and puts it back in line.
  auto listed = invoke.call("list_automation_jobs", "{}");
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  const Json back = Json::parse(read_file(store_file(invoke, qa::kAutomationRunsFile))).at(0);
  EXPECT_EQ(back["status"], "scheduled");
  EXPECT_EQ(back["goals"][0]["status"], "queued");
  // One restart adds one event, at the front. The loop below starts at 1 to make sure that the
  // title does not turn up a second time.
  ASSERT_EQ(back["events"].size(), run.events.size() + 1);
  EXPECT_EQ(back["events"][0]["title"], "Host restarted");
  for (std::size_t i = 1; i < back["events"].size(); ++i)
    EXPECT_NE(back["events"][i]["title"], "Host restarted");
}

// Starts quarrow-invoke on `args` in its own process group.
qp::SpawnedChild start_invoke(QuarrowInvoke& invoke, const std::string& name, const std::string& args) {
  qp::LaunchSpec spec;
  spec.program = quarrow_test::built_program("quarrow-invoke");
  spec.args = {name, args};
  spec.cwd = invoke.project_dir();
  spec.env = invoke.env();
  // The output is thrown away, so the child cannot block on a full pipe that nobody reads.
  spec.stdout_mode = qp::Stdio::Null;
  spec.stderr_mode = qp::Stdio::Null;
  auto child = qp::spawn_child(spec);
  EXPECT_TRUE(child) << child.error();
  return std::move(*child);
}

// Create calls killed at random moments, over a jobs file of several MB: after
// every kill the file holds either what it held before or that plus the new
// job, never a mix.
void kill_creates(std::chrono::milliseconds (*spread)(std::chrono::milliseconds whole_run)) {
  QuarrowInvoke invoke;
  std::vector<qa::AutomationJob> jobs;
  // The descriptions alone come to 3000 times 1000, or 3,000,000 bytes; the other fields and the
  // indentation must carry the file past the 4,194,304 bytes checked below. The size makes a write
  // last long enough for a kill to land in it.
  for (int i = 0; i < 3000; ++i) {
    qa::AutomationJob job = quarrow_test::stored_job("Job " + std::to_string(i));
    job.description = std::string(1000, 'd');
    jobs.push_back(std::move(job));
  }
  fs::create_directories(invoke.xdg_data_home() + "/quarrow");
  const std::string path = store_file(invoke, qa::kAutomationJobsFile);
  quarrow_test::write_file(path, quarrow::records::to_json_pretty(jobs));
  ASSERT_GT(fs::file_size(path), 4u << 20);

  const auto began = std::chrono::steady_clock::now();
  // One undisturbed call measures how long a whole run takes on this machine, and the delays can
  // be drawn from that. It also adds a job of its own.
  auto whole = invoke.call("create_automation_job", job_json("Timed", "0 9 * * 1-5"));
  ASSERT_EQ(whole.exit_code, 0) << whole.err;
  const auto whole_run =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
  std::mt19937 random(std::random_device{}());
  // Both ends are included, so a kill can come right after the start or as late as the spread
  // allows.
  std::uniform_int_distribution<long> delay(0, spread(whole_run).count());

  int completed = 0;
  for (int i = 0; i < 50; ++i) {
    // Read again on every pass, because a create that got through before its kill has made the
    // file one job longer.
    const std::string before = read_file(path);
    const Json old_jobs = Json::parse(before);
    auto child =
        start_invoke(invoke, "create_automation_job", job_json("Kill " + std::to_string(i), "0 9 * * *"));
    std::this_thread::sleep_for(std::chrono::milliseconds(delay(random)));
    child.process->signal_group(SIGKILL);
    // The child must be gone before the file is read, or it could still be changing it. An exit
    // code of 0 means that it finished before the signal came.
    auto ended = child.process->wait();
    ASSERT_TRUE(ended) << ended.error();
    if (*ended == 0) ++completed;

    const std::string after = read_file(path);
    // Unchanged text is the first of the two allowed outcomes: the kill came before the new file
    // was in place.
    if (after == before) continue;
    // With exceptions turned off, broken JSON gives a discarded value, so the failure can name the
    // kill that caused it.
    const Json new_jobs = Json::parse(after, nullptr, false);
    ASSERT_FALSE(new_jobs.is_discarded()) << "kill " << i << " left a broken file";
    ASSERT_EQ(new_jobs.size(), old_jobs.size() + 1) << "kill " << i;
    EXPECT_EQ(new_jobs[0]["name"], "Kill " + std::to_string(i));
    // The new job is at the front, so the old ones must follow from index 1, complete and in their
    // old order.
    EXPECT_TRUE(std::equal(old_jobs.begin(), old_jobs.end(), new_jobs.begin() + 1)) << "kill " << i;
  }
  // The next start-up clears what the killed writes left behind.
  ASSERT_EQ(invoke.call("list_automation_jobs", "{}").exit_code, 0);
  for (const auto& entry : fs::directory_iterator(invoke.xdg_data_home() + "/quarrow"))
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
  // Shows how well the kills were aimed: if nearly all 50 calls ended first, few signals fell
  // inside a run.
  std::cout << "whole run " << whole_run.count() << " ms, " << completed << " of 50 ended before the kill\n";
}

TEST(AutomationThroughInvoke, KilledWithinFiftyMillisecondsTheJobsFileStaysWhole) {
  kill_creates([](std::chrono::milliseconds) { return std::chrono::milliseconds(50); });
}

// Spreads the kills over the measured length of a whole run, so they can also fall in its later
// part, which the fixed 50 ms may never reach.
TEST(AutomationThroughInvoke, KilledAnywhereInARunTheJobsFileIsOldOrNew) {
  kill_creates([](std::chrono::milliseconds whole_run) { return whole_run; });
}

// Beside a running program a call is the program's: quarrow-invoke hands it
// over, the program makes the change and keeps it, in memory and in its file.
TEST(AutomationThroughInvoke, BesideARunningProgramTheProgramMakesTheChange) {
  QuarrowInvoke invoke;
  qp::LaunchSpec spec;
  spec.program = quarrow_test::built_program("quarrow");
  spec.args = {"--headless"};
  spec.env = invoke.env();
  spec.stdout_mode = qp::Stdio::Null;
  spec.stderr_mode = qp::Stdio::Null;
  auto program = qp::spawn_child(spec);
  ASSERT_TRUE(program) << program.error();
  // The program writes the rule profile only once it holds the folder.
  ASSERT_TRUE(quarrow_test::wait_until(
      [&] { return fs::exists(store_file(invoke, qa::kAutomationRulesFile)); }, std::chrono::seconds(30)));

  auto created = invoke.call("create_automation_job", job_json("Made beside", "0 9 * * *"));
  ASSERT_EQ(created.exit_code, 0) << created.err;
  auto listed = invoke.call("list_automation_jobs", "{}");
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_NE(listed.out.find("Made beside"), std::string::npos) << listed.out;
  // The program is still running at this point, so the file shows that the change is written when
  // it is made and not saved up for the exit.
  auto stored = quarrow::records::read_json_text<std::vector<qa::AutomationJob>>(
      quarrow_test::read_file(store_file(invoke, qa::kAutomationJobsFile)));
  ASSERT_TRUE(stored) << stored.error();
  ASSERT_EQ(stored->size(), 1u);
  EXPECT_EQ((*stored)[0].name, "Made beside");

  // The program has to end before the last call, so that the answer there comes from the file and
  // not from its memory.
  program->process->signal_group(SIGTERM);
  auto ended = program->process->wait_for(std::chrono::seconds(20));
  ASSERT_TRUE(ended);
  EXPECT_FALSE(ended->timed_out);
  // Once the program is gone, quarrow-invoke takes the folder and finds the job kept.
  auto after = invoke.call("list_automation_jobs", "{}");
  EXPECT_NE(after.out.find("Made beside"), std::string::npos) << after.out << after.err;
}

}  // namespace
