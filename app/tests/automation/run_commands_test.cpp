// The run commands on an assembled store: creating runs by hand and from a
// job, the status tables of the steering commands and their texts, listing,
// detail and deletion; and, with the real Claude CLI, a pause during a round
// and the resume that finishes the run.

#include <thread>

#include "automation/run_commands.hpp"
#include "automation/run_workers.hpp"
#include "engine_fixture.hpp"
#include "store_fixtures.hpp"
#include "support/wait.hpp"

namespace {

using namespace quarrow_test;
using Strings = std::vector<std::string>;

// Runs the commands with no CLI on the path, so a worker that a command starts can only fail its
// rounds and never reaches a model.
class RunCommands : public EngineOnPeers {
 protected:
  void SetUp() override {
    OfflineOptions no_clis;
    no_clis.clis_on_path = false;
    start(Json::object(), no_clis);
  }
  // Plants a run and overwrites its status and that of its first goal, which puts it in a state
  // such as completed without running an engine.
  std::string planted_with(const std::string& run_status, const std::string& goal_status) {
    const std::string id = plant("codex");
    edit_run(id, [&](qa::AutomationRun& run) {
      run.status = run_status;
      run.goals[0].status = goal_status;
    });
    return id;
  }
  // Stores a job with the defaults a=1 and b=2 at the head of the list, for the tests that create
  // runs from it.
  qa::AutomationJob& add_job() {
    auto jobs = store_->part<qa::AutomationJobList>()->lock();
    qa::AutomationJob job = stored_job("Sweep");
    job.project_root = home_->workspace();
    job.default_parameter_values = Json{{"a", 1}, {"b", 2}};
    (*jobs)->jobs.insert((*jobs)->jobs.begin(), job);
    return (*jobs)->jobs.front();
  }
};

TEST_F(RunCommands, EachSteeringCommandAcceptsOrRefusesByStatus) {
  using Command =
      std::function<quarrow::Expected<qa::AutomationRun>(quarrow::core::AppStore&, const std::string&)>;
  // The wrappers give the commands one signature, so a single table can drive them. Start and
  // resume take an extra first argument, null here; pause takes none.
  const Command start = [](auto& s, auto& id) { return qa::start_automation_run(nullptr, s, id); };
  const Command pause = [](auto& s, auto& id) { return qa::pause_automation_run(s, id); };
  const Command resume = [](auto& s, auto& id) { return qa::resume_automation_run(nullptr, s, id); };
  struct Case {
    const char* name;
    Command command;
    const char* run_status;
    const char* answer;
  } cases[] = {
      {"start completed", start, "completed", "This automation run can no longer be started."},
      {"start cancelled", start, "cancelled", "This automation run can no longer be started."},
      {"pause failed", pause, "failed", "This automation run can no longer be paused."},
      {"pause completed", pause, "completed", "This automation run can no longer be paused."},
      {"resume running", resume, "running", "Only paused runs can be resumed."},
      {"resume scheduled", resume, "scheduled", "Only paused runs can be resumed."},
      {"pause scheduled", pause, "scheduled", "(ok)"},
      {"pause paused", pause, "paused", "(ok)"},
  };
  // Each case gets a run of its own, because an accepted command changes the record. A refused one
  // must leave the run's full JSON as it was, so a refusal after a partial write would show. The
  // marker (ok) stands for a command that returned no error.
  for (const Case& c : cases) {
    const std::string id = planted_with(c.run_status, "queued");
    const std::string before = qr::to_json_compact(run_of(id));
    EXPECT_EQ(error_of(c.command(*store_, id)), c.answer) << c.name;
    if (std::string(c.answer) != "(ok)") {
      EXPECT_EQ(qr::to_json_compact(run_of(id)), before) << c.name;
    }
  }
  EXPECT_EQ(error_of(qa::pause_automation_run(*store_, "nope")), "Automation run not found.");
  // A running goal cannot be paused by itself, although a running run can: pausing the run lets
  // the current round finish first.
  const std::string running = planted_with("running", "running");
  EXPECT_EQ(error_of(qa::pause_automation_goal(*store_, run_of(running).goals[0].id)),
            "Running goals cannot be paused mid-turn yet.");
  EXPECT_EQ(error_of(qa::resume_automation_goal(nullptr, *store_, run_of(running).goals[0].id)),
            "Only paused goals can be resumed.");
  EXPECT_EQ(error_of(qa::pause_automation_goal(*store_, "nope")), "Automation goal not found.");
  EXPECT_EQ(qa::delete_automation_run(*store_, running).error(),
            "Running automation runs must be paused or cancelled before deletion.");
}

// Cancelling a completed run is not an error, unlike starting or pausing one: the command succeeds
// and hands back the run as stored, with no new event.
TEST_F(RunCommands, AFinishedRunIsAnsweredUnchangedByACancel) {
  const std::string id = planted_with("completed", "completed");
  const std::string before = qr::to_json_compact(run_of(id));
  auto answered = qa::cancel_automation_run(*store_, id);
  ASSERT_TRUE(answered) << answered.error();
  EXPECT_EQ(qr::to_json_compact(*answered), before);
  EXPECT_EQ(qr::to_json_compact(run_of(id)), before);
  // A running one is cancelled with its unfinished goals.
  const std::string running = planted_with("running", "running");
  auto cancelled = qa::cancel_automation_run(*store_, running);
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->status, "cancelled");
  EXPECT_EQ(cancelled->goals[0].status, "cancelled");
  // New events are put at the front of the record, so the latest one is read with front.
  EXPECT_EQ(cancelled->events.front().title, "Run cancelled");
}

TEST_F(RunCommands, ADraftStaysADraftUntilItIsStarted) {
  qa::CreateAutomationRunRequest request;
  request.workspace_id = "w";
  request.project_root = home_->workspace();
  request.project_name = "Demo";
  // A start of nothing but spaces counts as none, so the request becomes a draft once it has a
  // goal. The first attempt has no goal and is refused.
  request.scheduled_start_at = "  ";
  EXPECT_EQ(error_of(qa::create_automation_run(nullptr, *store_, request)),
            "At least one automation goal is required.");
  request.goals.push_back(
      {.goal = "Write README.md", .expected_outcome = "README.md exists", .execution_mode = "codex"});
  auto draft = qa::create_automation_run(nullptr, *store_, request);
  ASSERT_TRUE(draft) << draft.error();
  EXPECT_EQ(draft->status, "draft");
  EXPECT_EQ(qa::build_automation_run_view(*draft).display_status, "draft");
  // Gives a worker started by mistake time to move the status before it is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(run_of(draft->id).status, "draft");  // no worker
  // Starting turns the draft into a scheduled run and returns that state, while the worker carries
  // on by itself. Its progress shows only in the stored run, which is why the end is polled for
  // there.
  auto started = qa::start_automation_run(nullptr, *store_, draft->id);
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(started->status, "scheduled");
  // Without the CLI the run fails its rounds and ends.
  EXPECT_TRUE(wait_until([&] { return run_of(draft->id).status == "failed"; }, std::chrono::seconds(30)));
}

TEST_F(RunCommands, AJobRunMergesItsParametersAndIsNumbered) {
  const std::string job_id = add_job().id;
  qa::CreateAutomationRunFromJobRequest request;
  request.job_id = job_id;
  // Two hours ahead satisfies the future-start rule and leaves the run waiting for the whole test,
  // so no round touches the record.
  request.scheduled_start_at = qa::time_stamp_text(std::chrono::system_clock::now() + std::chrono::hours(2));
  request.parameter_values = Json{{"B", 3}, {"c", 4}};
  auto first = qa::create_automation_run_from_job(nullptr, *store_, request);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->parameter_values, (Json{{"a", 1}, {"b", 3}, {"c", 4}}));
  EXPECT_EQ(first->run_number, 1u);
  // The builder marks a run with a future start as schedule, but a run created through this
  // command is recorded as manual even when it starts later.
  EXPECT_EQ(first->trigger_source, "manual");
  auto second = qa::create_automation_run_from_job(nullptr, *store_, request);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->run_number, 2u);
  // Half a second ahead is still within the one-second margin of the future-start rule, so the
  // command refuses it, where the request builder would have accepted any readable time.
  request.scheduled_start_at =
      qa::time_stamp_text(std::chrono::system_clock::now() + std::chrono::milliseconds(500));
  auto soon = qa::create_automation_run_from_job(nullptr, *store_, request);
  EXPECT_FALSE(soon);
  EXPECT_EQ(soon ? "" : soon.error(), "Scheduled start time must be in the future.");
  request.job_id = "nope";
  // Without this the start refused just before would still be in the request, and the error could
  // be about the time instead of the unknown job.
  request.scheduled_start_at.reset();
  EXPECT_EQ(qa::create_automation_run_from_job(nullptr, *store_, request).error(),
            "Automation job not found or disabled.");

  auto views = qa::list_automation_job_runs(*store_, job_id);
  ASSERT_TRUE(views);
  // The two refused requests left no run behind, so only numbers 1 and 2 are listed.
  EXPECT_EQ(views->size(), 2u);
  auto detail = qa::get_automation_run_detail(*store_, first->id);
  ASSERT_TRUE(detail) << detail.error();
  EXPECT_EQ(detail->job->id, job_id);
  // The run has not started yet, so there is no conversation to show. The text below must still
  // carry the field as null, after the events.
  EXPECT_FALSE(detail->conversation_session);
  const std::string text = qr::to_json_compact(*detail);
  EXPECT_TRUE(text.starts_with("{\"run\":{")) << text.substr(0, 40);
  EXPECT_LT(text.find("\"events\":"), text.find("\"conversationSession\":null"));

  ASSERT_TRUE(qa::delete_automation_run(*store_, first->id));
  EXPECT_EQ(qa::get_automation_run_detail(*store_, first->id).error(), "Automation run not found.");
}

// A paused run finishes its round, starts no other and, resumed, completes.
TEST_F(EngineOnPeers, APauseDuringARoundHoldsTheRunUntilItIsResumed) {
  // The answer comes in three pieces 1200 ms apart, so the round lasts more than two seconds and
  // the pause falls inside it. The first verdict asks for another round and the second passes, so
  // the run can complete only through a second round.
  start({{"anthropic_default",
          {{"deltas", Json::array({"Working", " on", " it"})}, {"delta_interval_ms", 1200}}},
         {"rules", Json::array({judge_rule(1, verdict_reply("fail_with_feedback", false)),
                                judge_rule(2, verdict_reply("pass", true))})}});
  const std::string id = plant("claude");
  ASSERT_TRUE(qa::start_automation_run_worker(*store_, nullptr, id));
  // The worker runs in the background. Waiting for the first request makes sure that the round has
  // begun; an earlier pause would test a run that has not started.
  ASSERT_TRUE(fake_->wait_for_requests([](const std::vector<Json>& log) { return !log.empty(); },
                                       std::chrono::seconds(90)));
  auto paused = qa::pause_automation_run(*store_, id);
  ASSERT_TRUE(paused) << paused.error();
  EXPECT_EQ(paused->goals[0].status, "paused");
  // The pause marks the goal at once but does not break off the round, which still ends and is
  // counted.
  ASSERT_TRUE(wait_until([&] { return run_of(id).goals[0].round_count == 1; }, std::chrono::seconds(90)));
  // Leaves time for a second round to start by mistake; the checks after it look for one in the
  // status and in the server's log.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(run_of(id).status, "paused");
  EXPECT_EQ(requests_with("Round: 2 of"), 0u);

  // The count goes on from the paused round: one round before the pause and one after it make 2.
  auto resumed = qa::resume_automation_run(nullptr, *store_, id);
  ASSERT_TRUE(resumed) << resumed.error();
  ASSERT_TRUE(wait_until([&] { return run_of(id).status == "completed"; }, std::chrono::seconds(120)));
  EXPECT_EQ(run_of(id).goals[0].round_count, 2u);
}

}  // namespace
