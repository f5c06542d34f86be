// The chat turn worker's own steps around a stand-in Claude CLI (a shell
// script): how a failed or interrupted turn ends, and how the turn is
// recorded in the conversation memory.

#include "turns/chat_turn_worker.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "final_stream_chunk.hpp"
#include "peers/claude_stream_lines.hpp"
#include "platform/recording_event_sink.hpp"
#include "process/run_targets.hpp"
#include "storage/store_connection.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace quarrow::turns {
namespace {

using quarrow_test::TempDir;
using quarrow_test::write_file;
using records::Json;

// A job is put together by hand around a shell script that plays the CLI, and chat_turn_worker
// runs it on the test's own thread, so everything can be checked as soon as the call returns. The
// events land in the sink, the running turn in the turns map and the recorded turn in the context
// memory; the tests read all three. RecordedTurn::start has to come before the driver's fields are
// filled, because the turn takes its sink and its active entry from it.
class ChatTurnWorker : public testing::Test {
 protected:
  // Declared first because the next member builds its path from it; members are initialised in
  // this order and destroyed in reverse.
  TempDir dir{"chat-worker"};
  quarrow_test::ScopedEnv data_dir{"QUARROW_DATA_DIR", dir.file("data")};
  std::shared_ptr<RecordingEventSink> sink = std::make_shared<RecordingEventSink>();
  SharedPart<records::ContextStore> context = make_part<records::ContextStore>();
  SharedPart<core::ActiveTurnMap> turns = make_part<core::ActiveTurnMap>();

  // A CLI that reads its message, prints `out`, then runs `then`.
  ChatTurnJob job(const std::string& out, const std::string& then = "") {
    // The output goes through a file that the script prints with cat, so the quotes and
    // backslashes of JSON lines need no shell escaping.
    write_file(dir.file("out.txt"), out);
    const std::string program = dir.file("claude");
    // The read holds the script until a line arrives on its input, so nothing is printed before
    // the worker has sent the message. The text of `then` is appended as it is and must be valid
    // shell.
    write_file(program, "#!/bin/sh\nIFS= read -r m\ncat " + dir.file("out.txt") + "\n" + then);
    ::chmod(program.c_str(), 0755);
    ChatTurnJob j{.turn = {.target = quarrow_test::run_target(dir.path()),
                           .approvals = runtimes::RunApprovals::in_own_tab()}};
    j.storage = storage::open_terminal_storage(dir.file("terminal-state.db")).value();
    j.recorded = RecordedTurn::start(sink, j.storage, turns, "tab", "msg", "claude").value();
    j.driver = runtimes::find_cli_driver("claude");
    auto& turn = j.turn;
    turn.app = j.recorded->sink_ptr();
    // The old values are chosen to be recognisable: a test can tell whether the thread, the model,
    // the mode or the sync time was carried over or set anew.
    turn.previous_session = records::AgentTransportSession{"claude", "claude-cli", "t-0",  "u-0",
                                                           "old",    "plan",       200000, "earlier"};
    turn.program = program;
    turn.prompt = "framed";
    turn.terminal_tab_id = "tab";
    turn.message_id = "msg";
    turn.cli_id = "claude";
    j.user_prompt = "typed";
    // Differs from the model of the previous session, so the result shows which of the two wins.
    turn.session_options.model["claude"] = "sonnet";
    turn.active_turn = j.recorded->active();
    j.context_store = context;
    j.app_state = make_part<records::AppStateDto>();
    // Longer than the 30 second sleep a test uses, so that script cannot run into the limit.
    turn.time_limit_ms = 60000;
    turn.write_mode = true;
    return j;
  }

  Json final_chunk() { return final_stream_chunk(*sink); }
};

TEST_F(ChatTurnWorker, AFailedTurnKeepsWhatStreamedAndAddsTheError) {
  auto j = job(quarrow_test::peers::claude_text_then_bad_request("Half"));
  auto turn = j.turn.active_turn;
  chat_turn_worker({}, std::move(j));

  const Json done = final_chunk();
  EXPECT_EQ(done["exitCode"], 1);
  EXPECT_EQ(done["finalContent"], "Half");
  EXPECT_EQ(done["contentFormat"], "log");
  EXPECT_EQ(done["interruptedByUser"], false);
  // The member is left out altogether, not sent as null or zero.
  EXPECT_FALSE(done.contains("promptTokens"));
  ASSERT_FALSE(done["blocks"].empty());
  EXPECT_EQ(done["blocks"].back(), (Json{{"kind", "status"},
                                         {"level", "error"},
                                         {"text", "Claude permission request missing request_id"}}));
  // The tab's session, its mode recomputed and the turn's model, stamped now.
  const Json& session = done["transportSession"];
  EXPECT_EQ(session["threadId"], "t-0");
  EXPECT_EQ(session["model"], "sonnet");
  EXPECT_EQ(session["permissionMode"], "plan");  // the previous session's, in write mode
  EXPECT_NE(session["lastSyncAt"], "earlier");
  // The worker has taken its turn out of the map by the time it returns, on a failure too.
  EXPECT_FALSE(process::find_active_turn(*turns, "tab", "msg"));
  // The app state follows the final chunk.
  const auto events = sink->events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().event, "app-state");
}

TEST_F(ChatTurnWorker, AnInterruptedFailureEndsAsInterrupted) {
  // Without the stop this script would stay silent for 30 seconds and then end by itself.
  auto j = job("", "sleep 30\n");
  j.turn.active_turn->interrupt_requested.store(true);  // the stop came before the CLI started
  chat_turn_worker({}, std::move(j));
  const Json done = final_chunk();
  // A stop gives 130 where a failure gives 1. Nothing had streamed, so the text is empty and the
  // warning is the only block.
  EXPECT_EQ(done["exitCode"], 130);
  EXPECT_EQ(done["finalContent"], "");
  EXPECT_EQ(done["interruptedByUser"], true);
  EXPECT_EQ(done["blocks"], (Json::array({{{"kind", "status"},
                                           {"level", "warning"},
                                           {"text", "Response interrupted before completion."}}})));
}

TEST_F(ChatTurnWorker, TheTurnIsRecordedInBothHistoriesWithinTheirBound) {
  {
    // The block ends the lock before the worker runs, which has to write to this same memory.
    auto memory = context->lock().value();
    memory->max_turns_per_agent = 3;
    records::AgentContext claude;
    claude.agent_id = "claude";
    for (int i = 0; i < 3; ++i) {
      records::ConversationTurn old;
      old.id = "old-" + std::to_string(i);
      claude.conversation_history.push_back(old);
      memory->conversation_history.push_back(old);
    }
    memory->agents["claude"] = claude;
  }
  const std::string result =
      Json{{"type", "result"}, {"is_error", false}, {"result", "0123456789"}, {"session_id", "s"}}.dump();
  chat_turn_worker({}, job(result + "\n"));

  auto memory = context->lock().value();
  for (const auto* history :
       {&memory->agents["claude"].conversation_history, &memory->conversation_history}) {
    // Three old turns and the new one make four; with a bound of three the oldest, old-0, drops
    // out and old-1 comes first. The agent's history and the shared one are trimmed alike.
    ASSERT_EQ(history->size(), 3u);
    EXPECT_EQ((*history)[0].id, "old-1");
    const auto& turn = history->back();
    EXPECT_TRUE(turn.id.starts_with("turn-"));
    // The prompt as typed and the prompt as sent to the CLI are kept apart.
    EXPECT_EQ(turn.user_prompt, "typed");
    EXPECT_EQ(turn.composed_prompt, "framed");
    EXPECT_EQ(turn.exit_code, 0);
    EXPECT_TRUE(turn.write_mode);
  }
  // Ten bytes of raw output count two tokens.
  EXPECT_EQ(memory->conversation_history.back().raw_output, "0123456789");
  EXPECT_EQ(memory->agents["claude"].total_token_estimate, 2u);
}

}  // namespace
}  // namespace quarrow::turns
