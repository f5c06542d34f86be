// A fourth CLI added as one row of the driver table, here and nowhere else:
// a chat turn started the way the page starts one, its failure, the one-shot
// command line and the session kind all follow the row.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/app_state_ops.hpp"
#include "platform/recording_event_sink.hpp"
#include "records/json_text.hpp"
#include "runtimes/cli_driver.hpp"
#include "runtimes/one_shot_lines.hpp"
#include "runtimes/transport_session.hpp"
#include "storage/store_connection.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "turns/chat_turn_start.hpp"

namespace quarrow::turns {
namespace {

using quarrow_test::TempDir;
using records::Json;

// What the stand-in's runner was handed, and how its next turn ends.
struct Seen {
  // Guards both fields below: run_echo takes it on the turn's worker, the fixture and the test
  // bodies on the test thread.
  std::mutex mutex;
  std::vector<runtimes::TurnRequest> turns;
  // Read by run_echo when the turn runs, so a test sets it before it calls send.
  bool fail = false;
};
// One object for the whole suite, which is why SetUp empties it: a turn left from an earlier test
// would break the count of one that a later test expects.
Seen seen;

// Stands where a real CLI would be launched: it records the request and returns at once, starting
// no process. The lock is held to the end, so the record and the choice of outcome belong
// together.
runtimes::CliTurnOutcome run_echo(const runtimes::TurnRequest& turn) {
  std::lock_guard lock(seen.mutex);
  seen.turns.push_back(turn);
  // The first text comes back as the last error block of the final chunk, the second as its
  // finalContent.
  if (seen.fail) return runtimes::CliTurnFailure{"echo lost its pipe", "half a reply", {}};
  runtimes::CliTurnResult result;
  // No kind is named here; the test still expects "echo-pipe", which ties the session to the row
  // through cli_id.
  result.transport_session = runtimes::build_transport_session(turn.cli_id, turn.previous_session, {});
  result.content = "echoed";
  result.content_format = "markdown";
  result.raw_output = "echoed";
  result.exit_code = 0;
  return result;
}

// Puts the mode first and the prompt last, with "-" in its place when the line carries none:
// reading with prompt "P" gives --mode echo-reads P.
std::vector<std::string> echo_args(const runtimes::OneShotLine& line) {
  std::vector<std::string> args = {"--mode", line.mode};
  args.push_back(line.prompt ? *line.prompt : "-");
  return args;
}

std::string echo_failed_mode(const runtimes::TurnRequest& turn) {
  return turn.write_mode ? "echo-writes" : "echo-reads";
}

class AddedCli : public testing::Test {
 protected:
  // Runs once, before the first SetUp, so the tests share a single row.
  static void SetUpTestSuite() {
    runtimes::add_cli_driver({.id = "echo",
                              .transport_kind = "echo-pipe",
                              .run_turn = run_echo,
                              .one_shot_args = echo_args,
                              .writing_mode = "echo-writes",
                              .reading_mode = "echo-reads",
                              .failed_turn_mode = echo_failed_mode});
  }

  void SetUp() override {
    auto state = core::seed_app_state(project.path());
    // Copying a seeded card fills the fields this test does not care about; it needs the seed to
    // hold at least one agent.
    records::AgentCard card = state.agents.front();
    card.id = "echo";
    // No file is created at this path: run_echo never executes it, and the first test only checks
    // that it arrives as the turn's program.
    card.runtime.command_path = dir.file("echo-cli");
    state.agents.push_back(card);
    store.state = make_part<records::AppStateDto>(state);
    store.settings = make_part<records::AppSettings>();
    store.context = make_part<records::ContextStore>();
    store.active_turns = make_part<core::ActiveTurnMap>();
    store.storage = storage::open_terminal_storage(dir.file("terminal-state.db")).value();
    std::lock_guard lock(seen.mutex);
    seen.turns.clear();
    seen.fail = false;
  }

  // The final chunk of the message, once the turn's worker sent it.
  Json send(const std::string& message_id) {
    chat::ChatPromptRequest request;
    request.cli_id = "echo";
    request.terminal_tab_id = "tab";
    request.assistant_message_id = message_id;
    request.prompt = "say it back";
    request.project_root = project.path();
    request.project_name = "demo";
    request.write_mode = true;
    auto started = send_chat_message(sink, store, request);
    EXPECT_TRUE(started.ok()) << started.error();
    Json done;
    // Chunks of other messages and unfinished ones are passed over. If the wait runs out, done is
    // still null when it is returned.
    quarrow_test::wait_until([&] {
      for (const auto& e : sink->events_named("stream-chunk")) {
        Json p = Json::parse(e.payload_json);
        if (p["messageId"] == message_id && p["done"] == true) done = p;
      }
      return !done.is_null();
    });
    return done;
  }

  TempDir dir{"added-cli"};
  TempDir project{"added-cli-project"};
  // Declared after dir, whose path it uses, and so restored before that folder is removed.
  quarrow_test::ScopedEnv data_dir{"QUARROW_DATA_DIR", dir.file("data")};
  std::shared_ptr<RecordingEventSink> sink = std::make_shared<RecordingEventSink>();
  core::AppStore store;
};

TEST_F(AddedCli, ATurnRunsThroughTheRowAndEndsWithItsResult) {
  const Json done = send("m1");
  EXPECT_EQ(done["finalContent"], "echoed");
  EXPECT_EQ(done["exitCode"], 0);
  EXPECT_EQ(done["transportKind"], "echo-pipe");
  EXPECT_EQ(done["transportSession"]["kind"], "echo-pipe");
  EXPECT_EQ(done["transportSession"]["cliId"], "echo");

  std::lock_guard lock(seen.mutex);
  // An ASSERT, since the next line indexes the first element.
  ASSERT_EQ(seen.turns.size(), 1u);
  const auto& turn = seen.turns[0];
  EXPECT_EQ(turn.program, dir.file("echo-cli"));
  EXPECT_EQ(turn.message_id, "m1");
  EXPECT_TRUE(turn.write_mode);
  EXPECT_NE(turn.prompt.find("say it back"), std::string::npos) << turn.prompt;
  EXPECT_TRUE(turn.active_turn);
}

TEST_F(AddedCli, AFailedTurnKeepsWhatStreamedAndRecordsTheRowsMode) {
  {
    // The inner scope frees the mutex before send: run_echo locks it on the worker, and holding it
    // here would stall the turn until the wait gave up.
    std::lock_guard lock(seen.mutex);
    seen.fail = true;
  }
  const Json done = send("m2");
  EXPECT_EQ(done["exitCode"], 1);
  EXPECT_EQ(done["finalContent"], "half a reply");
  EXPECT_EQ(done["contentFormat"], "log");
  EXPECT_EQ(done["blocks"].back(),
            (Json{{"kind", "status"}, {"level", "error"}, {"text", "echo lost its pipe"}}));
  // Comes from echo_failed_mode, as the failure itself carries no mode; send asks for writing,
  // hence "echo-writes".
  EXPECT_EQ(done["transportSession"]["permissionMode"], "echo-writes");
  EXPECT_EQ(done["transportSession"]["kind"], "echo-pipe");
}

TEST_F(AddedCli, OneShotLinesAndSessionKindsComeFromTheRow) {
  EXPECT_EQ(runtimes::transport_kind_for_cli("echo"), "echo-pipe");
  // Ids match by exact case, so "Echo" misses the row and gets the fallback kind.
  EXPECT_EQ(runtimes::transport_kind_for_cli("Echo"), "browser-fallback");

  core::AcpSession plan;
  plan.plan_mode = true;
  core::AcpSession chosen;
  chosen.permission_mode["echo"] = "echo-chosen";
  // The rows show the precedence: write picks between the two modes, plan mode forces reading even
  // with write set, and a mode chosen for this CLI's id replaces the writing one.
  struct Case {
    bool write;
    core::AcpSession overrides;
    std::vector<std::string> args;
  } cases[] = {{false, {}, {"--mode", "echo-reads", "P"}},
               {true, {}, {"--mode", "echo-writes", "P"}},
               {true, plan, {"--mode", "echo-reads", "P"}},
               {true, chosen, {"--mode", "echo-chosen", "P"}}};
  for (const auto& c : cases) {
    auto line = runtimes::build_cli_exec_args("echo", "/bin/echo-cli", "P", c.write, c.overrides);
    ASSERT_TRUE(line.ok()) << line.error();
    EXPECT_EQ(line->program, "/bin/echo-cli");
    EXPECT_EQ(line->args, c.args);
  }
  auto silent = runtimes::build_silent_cli_args("echo", false, {}, "/tmp/last.txt");
  ASSERT_TRUE(silent.ok());
  EXPECT_EQ(*silent, (std::vector<std::string>{"--mode", "echo-reads", "-"}));
  EXPECT_EQ(runtimes::build_silent_cli_args("Echo", false, {}, "").error(), "Unknown agent");
}

}  // namespace
}  // namespace quarrow::turns
