// The main view's prompt jobs with a stand-in CLI: the command line it gets,
// what a finished, failed or timed-out job leaves in the state and in
// context.json, and a job whose store goes away while it runs.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "core/app_state_ops.hpp"
#include "core/state_files.hpp"
#include "platform/recording_event_sink.hpp"
#include "runtimes/agent_prompt_job.hpp"
#include "support/part_copy.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/time_bound.hpp"
#include "support/wait.hpp"

namespace quarrow::runtimes {
namespace {

using quarrow_test::copy_of;
using quarrow_test::ScopedEnv;
using quarrow_test::TempDir;
using namespace std::chrono_literals;

// Fixture for prompt jobs run against a script in place of a real CLI. The store lives in memory,
// while QUARROW_DATA_DIR points into a temporary folder, so what a job saves on disk stays inside
// the test. Each test installs a script with lane_cli, submits a job, waits with job_done and
// joins the workers before it reads any file.
class AgentPromptJobs : public ::testing::Test {
 protected:
  // Claude is made the current writer, which is what later gives its job write_mode and
  // acceptEdits, while gemini's review runs in plan mode. The 30 s timeout leaves room for a slow
  // machine; the timeout test lowers it to 300 ms.
  void SetUp() override {
    auto s = core::seed_app_state(project.path());
    s.workspace.current_writer = "claude";
    store.state = make_part<records::AppStateDto>(s);
    store.context = make_part<records::ContextStore>(core::default_context_store());
    auto settings = core::default_app_settings(project.path());
    settings.process_timeout_ms = 30000;
    store.settings = make_part<records::AppSettings>(settings);
  }
  // The lane's CLI: a script that keeps its arguments (one per line) and
  // whether its standard input is empty, then runs `body`.
  void lane_cli(const std::string& id, const std::string& body) {
    const std::string path = tmp.file(id + "-cli");
    // A line "--" follows each argument because an argument may itself span lines: "-p" is kept as
    // "-p\n--\n". wc reads standard input to its end before the body runs, so an input left open
    // would hold the script here until the job times out.
    quarrow_test::write_file(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n--\\n' \"$a\"; done > " +
                                       tmp.file("args") + "\nwc -c > " + tmp.file("stdin") + "\n" + body +
                                       "\n");
    ::chmod(path.c_str(), 0755);
    (void)store.state->with([&](records::AppStateDto& s) {
      // Just the lane with this id gets the script. A second call for the same lane rewrites the
      // file, so the earlier job must have ended first.
      for (auto& c : s.agents)
        if (c.id == id) c.runtime.command_path = path;
    });
  }
  // A snapshot: it doesn't follow the job's later changes, so tests take a new one after the wait.
  records::AppStateDto state() { return copy_of(store.state); }
  // Waits for more than `activities` entries. Callers pass the count before the submit plus one,
  // so the first new entry doesn't end the wait: from 2 entries, the job counts as done at 4.
  bool job_done(std::size_t activities) {
    return quarrow_test::wait_until([&] { return state().activity.size() > activities; }, 30s);
  }

  // The order of these members matters. data_dir is built from tmp, and since members go in
  // reverse order, the store is gone before the variable is restored and the folders are removed.
  TempDir tmp{"quarrow-jobs"};
  TempDir project{"quarrow-jobs-project"};
  ScopedEnv data_dir{"QUARROW_DATA_DIR", tmp.file("data")};
  core::AppStore store;
  std::shared_ptr<RecordingEventSink> sink = std::make_shared<RecordingEventSink>();
};

TEST_F(AgentPromptJobs, WriterJobRecordsItsOutput) {
  lane_cli("claude", "echo 'plan ready'; echo 'note' >&2");
  const auto before = state().activity.size();
  auto id = submit_prompt(sink, store, {"claude", "Make a plan"});
  ASSERT_TRUE(id.ok()) << id.error();
  // rfind with position 0 can match just at the start, so this is a prefix test.
  EXPECT_EQ(id->rfind("job-", 0), 0u);
  auto started = state();
  EXPECT_EQ(started.agents[1].status, "busy");
  EXPECT_EQ(started.agents[1].summary, "Processing an execution prompt with writer privileges.");
  ASSERT_TRUE(job_done(before + 1));
  // The last activity entry doesn't prove that the worker is through. Joining does, so the files
  // read below are complete.
  store.job_workers.join();

  // One argument holds the whole job prompt; standard input was empty.
  const std::string args = quarrow_test::read_file(tmp.file("args"));
  EXPECT_EQ(args.rfind("-p\n--\nYou are operating inside Quarrow.\n", 0), 0u) << args;
  EXPECT_NE(
      args.find(
          "--- User request ---\nMake a plan\n--\n--output-format\n--\ntext\n--\n--permission-mode\n--\n"
          "acceptEdits\n--\n"),
      std::string::npos)
      << args;
  // wc -c counted no bytes, and it could only finish because the input was at its end.
  EXPECT_EQ(quarrow_test::read_file(tmp.file("stdin")), "0\n");

  auto s = state();
  EXPECT_EQ(s.agents[1].status, "ready");
  EXPECT_EQ(s.artifacts.front().title, "Claude output");
  // The two streams are read side by side: their lines may come in either order.
  EXPECT_NE(s.artifacts.front().summary.find("plan ready"), std::string::npos);
  EXPECT_EQ(s.activity.front().title, "claude finished");
  // The two streams are told apart by speaker: standard output is logged under the lane's id,
  // standard error under "system".
  const auto& lines = s.terminal_by_agent["claude"];
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const auto& l) { return l.speaker == "claude" && l.content == "plan ready"; }));
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const auto& l) { return l.speaker == "system" && l.content == "note"; }));
  auto context = core::load_context_store();
  ASSERT_TRUE(context.ok()) << context.error();
  const auto& agent = context->agents.at("claude");
  ASSERT_EQ(agent.conversation_history.size(), 1u);
  const auto& turn = agent.conversation_history[0];
  EXPECT_EQ(turn.user_prompt, "Make a plan");
  EXPECT_TRUE(turn.composed_prompt.ends_with("Make a plan"));
  // Sizes are compared, not texts, because the two lines may be swapped: 11 bytes for "plan
  // ready\n" and 5 for "note\n" make 16 either way.
  EXPECT_EQ(turn.raw_output.size(), std::string("plan ready\nnote\n").size());
  EXPECT_NE(turn.raw_output.find("plan ready\n"), std::string::npos);
  EXPECT_EQ(turn.output_summary, turn.raw_output);
  EXPECT_EQ(turn.exit_code, 0);
  EXPECT_TRUE(turn.write_mode);
  // The estimate is a quarter of the output's bytes, here 16 / 4 = 4.
  EXPECT_EQ(agent.total_token_estimate, turn.raw_output.size() / 4);
  EXPECT_TRUE(context->conversation_history.empty());  // jobs keep to the lane's history
  EXPECT_FALSE(sink->events_named("app-state").empty());
  auto session = core::load_session_state(project.path());
  ASSERT_TRUE(session.ok());
  EXPECT_EQ(session->artifacts.front(), s.artifacts.front());
}

TEST_F(AgentPromptJobs, ReviewAndLongOutput) {
  // 501 bytes is one more than a summary holds, so the smallest overlong output shows the cut: 500
  // characters and "...".
  lane_cli("gemini", "head -c 501 /dev/zero | tr '\\0' x");
  const auto before = state().activity.size();
  auto id = request_review(sink, store, "gemini");
  ASSERT_TRUE(id.ok()) << id.error();
  ASSERT_TRUE(job_done(before + 1));
  store.job_workers.join();
  const std::string args = quarrow_test::read_file(tmp.file("args"));
  EXPECT_NE(args.find("Review the current workspace from the perspective of gemini."), std::string::npos);
  EXPECT_NE(args.find("--approval-mode\n--\nplan\n--\n"), std::string::npos) << args;

  auto s = state();
  EXPECT_EQ(s.artifacts.front().title, "Gemini review");
  EXPECT_EQ(s.artifacts.front().kind, "ui-note");
  auto context = core::load_context_store();
  ASSERT_TRUE(context.ok());
  const auto& turn = context->agents.at("gemini").conversation_history.at(0);
  EXPECT_EQ(turn.output_summary, std::string(500, 'x') + "...");
  EXPECT_FALSE(turn.write_mode);
}

TEST_F(AgentPromptJobs, FailedAndTimedOutJobs) {
  // Exit code 2 is recorded as 1 in the history. The activity detail keeps the output's final line
  // break, the summary loses it, and the 9 bytes add nothing to the token estimate. The empty
  // prompt of this job is accepted.
  lane_cli("codex", "echo 'it broke' >&2; exit 2");
  auto before = state().activity.size();
  ASSERT_TRUE(submit_prompt(sink, store, {"codex", ""}).ok());
  ASSERT_TRUE(job_done(before + 1));
  store.job_workers.join();
  auto s = state();
  EXPECT_EQ(s.activity.front().title, "codex failed");
  EXPECT_EQ(s.activity.front().detail, "it broke\n");
  auto context = core::load_context_store();
  ASSERT_TRUE(context.ok());
  auto turn = context->agents.at("codex").conversation_history.back();
  EXPECT_EQ(turn.exit_code, 1);
  EXPECT_EQ(turn.raw_output, "it broke\n");
  EXPECT_EQ(turn.output_summary, "it broke");
  EXPECT_EQ(context->agents.at("codex").total_token_estimate, 0u);

  (void)store.settings->with([](records::AppSettings& st) { st.process_timeout_ms = 300; });
  // exec puts sleep in the shell's place, so ending the job's process ends the sleep itself and
  // leaves no child behind.
  lane_cli("codex", "exec sleep 30");
  before = state().activity.size();
  ASSERT_TRUE(submit_prompt(sink, store, {"codex", "wait"}).ok());
  ASSERT_TRUE(job_done(before + 1));
  store.job_workers.join();
  EXPECT_EQ(state().activity.front().detail, "Process timed out after 300ms");
}

// Comparing the whole state shows that a refused job leaves no busy lane and no activity entry
// behind.
TEST_F(AgentPromptJobs, RefusalsStartNothing) {
  const auto before = state();
  auto missing = submit_prompt(sink, store, {"codex", "x"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Codex is not available on this machine");
  auto unknown = request_review(sink, store, "aider");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "Unknown agent");
  EXPECT_EQ(state(), before);
}

// The store's workers stop with it: the CLI is ended rather than waited for.
TEST(AgentPromptJobStop, RunningJobEndsWithItsStore) {
  // Declared before the store, so the folder outlives it even when a check ends the test early.
  TempDir tmp("quarrow-job-stop");
  ScopedEnv data_dir("QUARROW_DATA_DIR", tmp.file("data"));
  const std::string cli = tmp.file("cli");
  quarrow_test::write_file(cli, "#!/bin/sh\ntouch " + tmp.file("started") + "\nexec sleep 60\n");
  ::chmod(cli.c_str(), 0755);
  auto store = std::make_unique<core::AppStore>();
  auto s = core::seed_app_state(tmp.path());
  // Index 0 is the codex lane, the one the job below is submitted to.
  s.agents[0].runtime.command_path = cli;
  store->state = make_part<records::AppStateDto>(s);
  store->context = make_part<records::ContextStore>(core::default_context_store());
  store->settings = make_part<records::AppSettings>(core::default_app_settings(tmp.path()));
  // A job also runs without an event sink.
  ASSERT_TRUE(submit_prompt(nullptr, *store, {"codex", "x"}).ok());
  // Without this wait the store could go before the script runs, and the time measured below would
  // show nothing.
  ASSERT_TRUE(quarrow_test::wait_until([&] { return std::filesystem::exists(tmp.file("started")); }, 30s));
  const auto t0 = std::chrono::steady_clock::now();
  store.reset();
  // A store that waited for the script would need the sleep's full 60 s.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, quarrow_test::half_of(60s))
      << "the store waited for the CLI's sleep";
}

}  // namespace
}  // namespace quarrow::runtimes
