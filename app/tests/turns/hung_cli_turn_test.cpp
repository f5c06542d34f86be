// Codex and Gemini turns against stand-in CLIs (shell scripts) that stop
// answering: during their handshake, or after the turn started while ignoring
// the cancel, or that die while their children hold their output. Whatever
// the CLI does, the stop ends the turn as interrupted, the handshake fails at
// its limit with the step named, a dead CLI fails its turn at once, and none
// of the CLI's processes is left.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "final_stream_chunk.hpp"
#include "peers/claude_stream_lines.hpp"
#include "platform/recording_event_sink.hpp"
#include "process/process_tree.hpp"
#include "process/run_targets.hpp"
#include "runtimes/codex_turn.hpp"
#include "runtimes/gemini_turn.hpp"
#include "stand_in_cli.hpp"
#include "storage/store_connection.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/time_bound.hpp"
#include "support/wait.hpp"
#include "turns/chat_turn_controls.hpp"
#include "turns/chat_turn_worker.hpp"

namespace quarrow::turns {
namespace {

using namespace std::chrono_literals;
using quarrow_test::half_of;
using quarrow_test::read_file;
using quarrow_test::TempDir;
using quarrow_test::write_file;
using records::Json;
using stand_in::holds;
using stand_in::kIdleLimit;
using stand_in::lines_of;
using stand_in::live_pids;

// Answers the handshake of either CLI (Gemini's authentication, mode and
// model included) and starts the turn, up to the request
// `silent_from`: from it on every request is only written down in "methods".
// Unknown requests (the prompt, the cancels) are never answered. It leaves a
// child in its group and one in a session of its own, both holding its output.
// `endless`: once the turn started it streams reply text without end (after
// 300 MB it touches "written"), reading nothing more.
std::string fake_cli_script(const TempDir& dir, const std::string& silent_from, bool endless = false) {
  std::string body = R"sh(#!/bin/sh
echo 'starting up' >&2
echo $$ > DIR/pids
sleep 300 & echo $! >> DIR/pids
setsid sleep 300 & echo $! >> DIR/pids
reply() { printf '{"jsonrpc":"2.0","id":%s,"result":%s}\n' "$id" "$1"; }
stream() { [ -n "ENDLESS" ] || return; yes "$1" | head -c 314572800; touch DIR/written; yes "$1"; }
silent=
while IFS= read -r line; do
  id=$(printf '%s\n' "$line" | sed -n 's/^{"id":\([0-9]*\),.*/\1/p')
  method=$(printf '%s\n' "$line" | sed -n 's/.*"method":"\([^"]*\)".*/\1/p')
  echo "$method" >> DIR/methods
  [ "$method" = "SILENT" ] && silent=yes
  [ -n "$silent" ] && continue
  case "$method" in
    initialize) reply '{"authMethods":[{"id":"quarrow-test"}]}' ;;
    authenticate|session/set_mode|session/set_model) reply '{}' ;;
    thread/start|thread/resume) reply '{"thread":{"id":"th-1"}}' ;;
    turn/start) reply '{"turn":{"id":"tu-1"}}'
      printf '%s\n' '{"method":"turn/started","params":{"threadId":"th-1","turn":{"id":"tu-1"}}}'
      stream 'CODEX_DELTA' ;;
    session/new) reply '{"sessionId":"s-1"}' ;;
    session/prompt) stream 'GEMINI_DELTA' ;;
  esac
done
)sh";
  const auto replace = [&](const std::string& from, const std::string& to) {
    for (auto at = body.find(from); at != std::string::npos; at = body.find(from, at + to.size()))
      body.replace(at, from.size(), to);
  };
  replace("DIR", dir.path());
  replace("SILENT", silent_from);
  replace("ENDLESS", endless ? "yes" : "");
  const std::string text(1000, 'x');
  replace("CODEX_DELTA",
          Json{{"method", "item/agentMessage/delta"},
               {"params", {{"threadId", "th-1"}, {"turnId", "tu-1"}, {"itemId", "i-1"}, {"delta", text}}}}
              .dump());
  replace(
      "GEMINI_DELTA",
      Json{{"jsonrpc", "2.0"},
           {"method", "session/update"},
           {"params",
            {{"sessionId", "s-1"},
             {"update",
              {{"sessionUpdate", "agent_message_chunk"}, {"content", {{"type", "text"}, {"text", text}}}}}}}}
          .dump());
  const std::string path = dir.file("cli");
  write_file(path, body);
  // Gemini authenticates with the method the user's settings chose.
  std::filesystem::create_directories(dir.file(".gemini"));
  write_file(dir.file(".gemini/settings.json"), R"({"security":{"auth":{"selectedType":"quarrow-test"}}})");
  ::chmod(path.c_str(), 0755);
  return path;
}

const Json kInterruptedBlock = {
    {"kind", "status"}, {"level", "warning"}, {"text", "Response interrupted before completion."}};

class HungCliTurn : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { store.active_turns = turns; }

  ChatTurnJob job(const std::string& program) {
    return stand_in::stand_in_turn_job(dir, sink, turns, GetParam(), program);
  }

  Json final_chunk() { return final_stream_chunk(*sink); }

  bool cancel_target_known() {
    const auto turn = process::find_active_turn(*turns, "tab", "msg");
    if (!turn) return false;
    auto control = turn->control.lock();
    if (!control.ok()) return false;
    if (const auto* codex = std::get_if<process::CodexAppServerControl>(&**control))
      return codex->thread_id.has_value() && codex->turn_id.has_value();
    if (const auto* gemini = std::get_if<process::GeminiAcpControl>(&**control))
      return gemini->session_id.has_value();
    return false;
  }

  // Starts the turn, waits until the CLI was sent `reached`, stops the turn
  // and gives how long the turn took to end after the stop.
  // With `started` it also waits until the turn knows what its cancel names,
  // since the CLI writes the request down before it answers it.
  // With `written`, it also waits until the CLI made that file.
  std::chrono::milliseconds stop_when_sent(const std::string& program, const std::string& reached,
                                           bool started = false, const std::string& written = {}) {
    auto worker = std::async(std::launch::async,
                             [this, j = job(program)]() mutable { chat_turn_worker({}, std::move(j)); });
    EXPECT_TRUE(quarrow_test::wait_until([&] { return holds(lines_of(dir.file("methods")), reached); }, 30s))
        << reached << " never reached the CLI";
    if (started) {
      EXPECT_TRUE(quarrow_test::wait_until([&] { return cancel_target_known(); }, 30s))
          << "the turn never learnt its protocol ids";
    }
    if (!written.empty()) {
      EXPECT_TRUE(quarrow_test::wait_until([&] { return std::filesystem::exists(dir.file(written)); }, 60s))
          << written << " was never written";
    }
    const auto stopped = std::chrono::steady_clock::now();
    const auto answer = interrupt_chat_turn(store, "tab", "msg");
    EXPECT_TRUE(answer.ok() && answer->accepted) << (answer.ok() ? answer->status : answer.error());
    EXPECT_EQ(worker.wait_for(half_of(kIdleLimit)), std::future_status::ready) << "the turn never ended";
    worker.get();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stopped);
  }

  TempDir dir{"hung-cli"};
  quarrow_test::ScopedEnv home{"HOME", dir.path()};
  quarrow_test::ScopedEnv data_dir{"QUARROW_DATA_DIR", dir.file("data")};
  std::shared_ptr<RecordingEventSink> sink = std::make_shared<RecordingEventSink>();
  SharedPart<core::ActiveTurnMap> turns = make_part<core::ActiveTurnMap>();
  core::AppStore store;
};

TEST_P(HungCliTurn, AStopDuringTheHandshakeEndsTheTreeAndTheTurn) {
  const auto took = stop_when_sent(fake_cli_script(dir, "initialize"), "initialize");
  EXPECT_LT(took, half_of(process::kCancelGrace)) << "nothing to cancel yet: the stop ends the CLI at once";
  const Json done = final_chunk();
  EXPECT_EQ(done["exitCode"], 130) << done.dump();
  EXPECT_EQ(done["interruptedByUser"], true);
  EXPECT_EQ(done["finalContent"], "");
  ASSERT_TRUE(done["blocks"].is_array() && !done["blocks"].empty()) << done.dump();
  EXPECT_EQ(done["blocks"].back(), kInterruptedBlock);
  EXPECT_EQ(live_pids(dir), std::vector<pid_t>{}) << "the CLI, its child and its detached child are gone";
  EXPECT_FALSE(process::find_active_turn(*turns, "tab", "msg"));
}

TEST_P(HungCliTurn, ACliThatIgnoresTheCancelIsEndedAfterTheGrace) {
  const bool codex = std::string(GetParam()) == "codex";
  const std::string prompt = codex ? "turn/start" : "session/prompt";
  const std::string cancel = codex ? "turn/interrupt" : "session/cancel";
  const auto took = stop_when_sent(fake_cli_script(dir, ""), prompt, true);
  EXPECT_TRUE(holds(lines_of(dir.file("methods")), cancel)) << "the protocol's cancel went first";
  EXPECT_GE(took, process::kCancelGrace) << "the CLI had its grace";
  EXPECT_LT(took, half_of(kIdleLimit));
  const Json done = final_chunk();
  EXPECT_EQ(done["exitCode"], 130) << done.dump();
  EXPECT_EQ(done["interruptedByUser"], true);
  ASSERT_TRUE(done["blocks"].is_array() && !done["blocks"].empty()) << done.dump();
  EXPECT_EQ(done["blocks"].back(), kInterruptedBlock);
  EXPECT_EQ(live_pids(dir), std::vector<pid_t>{});
}

// A CLI that streams its reply without end: the turn keeps and sends its text
// up to the bound, with a cut that says so, memory stays bounded, and a stop
// ends it like any turn whose CLI ignores the cancel.
TEST_P(HungCliTurn, AnEndlessReplyIsCutAndStops) {
  const std::int64_t peak_before = stand_in::peak_resident_mb();
  const std::string prompt = std::string(GetParam()) == "codex" ? "turn/start" : "session/prompt";
  const auto took = stop_when_sent(fake_cli_script(dir, "", true), prompt, true, "written");
  EXPECT_LT(took, half_of(kIdleLimit));
  EXPECT_LT(stand_in::peak_resident_mb() - peak_before, 300);
  std::size_t streamed = 0;
  for (const auto& e : sink->events_named("stream-chunk"))
    streamed += Json::parse(e.payload_json).value("chunk", std::string()).size();
  EXPECT_LE(streamed, 2 * 1024 * 1024 + 200) << "the page is sent the kept text only";
  const Json done = final_chunk();
  EXPECT_EQ(done["interruptedByUser"], true) << done.dump().substr(0, 300);
  const std::string content = done["finalContent"].get<std::string>();
  EXPECT_LE(content.size(), 2 * 1024 * 1024 + 200);
  EXPECT_TRUE(content.ends_with("命令行接口写出的内容超过了保留的上限。]")) << content.substr(0, 100);
  EXPECT_EQ(live_pids(dir), std::vector<pid_t>{});
}

// The CLI's own process (the npm wrapper of the real one, say) dies while its
// children keep its output open: the turn ends with the CLI's failure as soon
// as it died, not when the children do, and none of them is left.
TEST_P(HungCliTurn, ACliWhoseOwnProcessDiesEndsItsTurn) {
  const bool codex = std::string(GetParam()) == "codex";
  auto worker = std::async(std::launch::async, [this, j = job(fake_cli_script(dir, ""))]() mutable {
    chat_turn_worker({}, std::move(j));
  });
  const std::string prompt = codex ? "turn/start" : "session/prompt";
  ASSERT_TRUE(quarrow_test::wait_until([&] { return holds(lines_of(dir.file("methods")), prompt); }, 30s));
  const pid_t cli = static_cast<pid_t>(std::stol(lines_of(dir.file("pids")).front()));
  const auto killed = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(cli, SIGKILL), 0);
  // Its children hold the output for 300 s: the turn would end at its idle limit.
  if (worker.wait_for(half_of(kIdleLimit)) != std::future_status::ready) {
    ADD_FAILURE() << "the turn outlived its CLI";
    for (const pid_t left : stand_in::live_pids_now(dir)) ::kill(left, SIGKILL);  // lets the turn end
  }
  worker.get();
  EXPECT_LT(std::chrono::steady_clock::now() - killed, half_of(kIdleLimit));
  // Cut short, in Quarrow's words: the signal that ended it, not a protocol's complaint.
  const Json done = final_chunk();
  EXPECT_EQ(done["exitCode"], 128 + SIGKILL) << done.dump();
  EXPECT_NE(done["interruptedByUser"], true);
  ASSERT_TRUE(done["blocks"].is_array() && !done["blocks"].empty()) << done.dump();
  const Json& failure = done["blocks"].back();
  EXPECT_EQ(failure["level"], "warning") << done.dump();
  EXPECT_TRUE(failure["text"].get<std::string>().starts_with(std::string(codex ? "Codex" : "Gemini") +
                                                             " 在本轮完成前被 SIGKILL 结束（退出码 137）"))
      << done.dump();
  // The session the CLI named is the tab's: the next prompt resumes it.
  EXPECT_EQ(done["transportSession"]["threadId"], codex ? "th-1" : "s-1") << done.dump();
  EXPECT_EQ(live_pids(dir), std::vector<pid_t>{}) << "the CLI's child and its detached child are gone";
  EXPECT_FALSE(process::find_active_turn(*turns, "tab", "msg"));
}

// Quarrow's own quit ends the CLI of a running turn: the turn names the quit, not the CLI.
TEST_P(HungCliTurn, AQuitNamesItselfAsTheEndOfTheTurn) {
  const bool codex = std::string(GetParam()) == "codex";
  auto worker = std::async(std::launch::async, [this, j = job(fake_cli_script(dir, ""))]() mutable {
    chat_turn_worker({}, std::move(j));
  });
  const std::string prompt = codex ? "turn/start" : "session/prompt";
  ASSERT_TRUE(quarrow_test::wait_until([&] { return holds(lines_of(dir.file("methods")), prompt); }, 30s));
  process::end_trees_of_this_run(300ms);
  ASSERT_EQ(worker.wait_for(half_of(kIdleLimit)), std::future_status::ready) << "the turn outlived the quit";
  worker.get();
  const Json done = final_chunk();
  ASSERT_TRUE(done["blocks"].is_array() && !done["blocks"].empty()) << done.dump();
  EXPECT_TRUE(done["blocks"].back()["text"].get<std::string>().starts_with(
      std::string("Quarrow 退出，结束了 ") + (codex ? "Codex" : "Gemini") + "，本轮在完成前中断。"))
      << done.dump();
  EXPECT_NE(done["exitCode"], 0);
}

// The same for Claude, whose turn reads its stream to the end: what streamed
// before the CLI died stays, the turn says how the CLI ended.
TEST(HungClaudeTurn, ACliWhoseOwnProcessDiesEndsItsTurn) {
  TempDir dir{"hung-claude"};
  quarrow_test::ScopedEnv home{"HOME", dir.path()};
  quarrow_test::ScopedEnv data_dir{"QUARROW_DATA_DIR", dir.file("data")};
  auto sink = std::make_shared<RecordingEventSink>();
  auto turns = make_part<core::ActiveTurnMap>();
  // The reply so far, printed in the shell's single quotes (the lines hold none).
  const std::string streamed = quarrow_test::peers::claude_text_lines("Half");
  const std::string program = dir.file("claude");
  write_file(program, "#!/bin/sh\necho $$ > " + dir.file("pids") + "\nsleep 300 & echo $! >> " +
                          dir.file("pids") + "\nIFS= read -r message\nprintf '%s' '" + streamed +
                          "'\necho sent > " + dir.file("methods") + "\nwhile :; do sleep 1; done\n");
  ::chmod(program.c_str(), 0755);
  auto worker = std::async(std::launch::async,
                           [j = stand_in::stand_in_turn_job(dir, sink, turns, "claude", program)]() mutable {
                             chat_turn_worker({}, std::move(j));
                           });
  ASSERT_TRUE(quarrow_test::wait_until([&] { return holds(lines_of(dir.file("methods")), "sent"); }, 30s));
  const auto killed = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(static_cast<pid_t>(std::stol(lines_of(dir.file("pids")).front())), SIGKILL), 0);
  // Its children hold the output for 300 s: the turn would end at its idle limit.
  if (worker.wait_for(half_of(kIdleLimit)) != std::future_status::ready) {
    ADD_FAILURE() << "the turn outlived its CLI";
    for (const pid_t left : stand_in::live_pids_now(dir)) ::kill(left, SIGKILL);
  }
  worker.get();
  EXPECT_LT(std::chrono::steady_clock::now() - killed, half_of(kIdleLimit));
  const Json done = final_stream_chunk(*sink);
  EXPECT_EQ(done["exitCode"], 128 + SIGKILL) << done.dump();
  EXPECT_EQ(done["finalContent"], "Half");
  ASSERT_TRUE(done["blocks"].is_array() && !done["blocks"].empty()) << done.dump();
  EXPECT_EQ(done["blocks"].back()["level"], "warning") << done.dump();
  EXPECT_TRUE(done["blocks"].back()["text"].get<std::string>().starts_with(
      "Claude 在本轮完成前被 SIGKILL 结束（退出码 137）"))
      << done.dump();
  EXPECT_EQ(live_pids(dir), std::vector<pid_t>{});
}

// A Claude that ends without its result, however it ends: the turn is cut short, never a success;
// what streamed stays, a warning says how the CLI ended and what it last wrote to standard error,
// and the session it named in its first event is kept.
TEST(CutClaudeTurn, EndsInterruptedWithWhatEndedIt) {
  struct Case {
    const char* name;
    const char* ending;  // the script's last lines, after the reply so far
    int exit_code;
    const char* says;
  };
  const Case cases[] = {
      {"exit 0 without its result", "exit 0", 1,
       "Claude 在本轮完成前退出（退出码 0），没有给出本轮的结束事件；回复可能不完整。"},
      {"a crash", "kill -SEGV $$", 128 + SIGSEGV, "Claude 在本轮完成前被 SIGSEGV 结束（退出码 139）"},
      {"an exit with its reason", "echo 'fatal: JavaScript heap out of memory' >&2; exit 3", 3,
       "Claude 在本轮完成前退出（退出码 3）；回复可能不完整。\nClaude 最后的错误输出：fatal: JavaScript heap "
       "out "
       "of memory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir{"cut-claude"};
    quarrow_test::ScopedEnv home{"HOME", dir.path()};
    quarrow_test::ScopedEnv data_dir{"QUARROW_DATA_DIR", dir.file("data")};
    auto sink = std::make_shared<RecordingEventSink>();
    auto turns = make_part<core::ActiveTurnMap>();
    const std::string init = R"({"type":"system","subtype":"init","session_id":"ses-cut"})";
    const std::string streamed = init + "\n" + quarrow_test::peers::claude_text_lines("Half");
    const std::string program = dir.file("claude");
    write_file(program,
               "#!/bin/sh\nIFS= read -r message\nprintf '%s' '" + streamed + "'\n" + c.ending + "\n");
    ::chmod(program.c_str(), 0755);
    chat_turn_worker({}, stand_in::stand_in_turn_job(dir, sink, turns, "claude", program));
    const Json done = final_stream_chunk(*sink);
    EXPECT_EQ(done["exitCode"], c.exit_code) << done.dump();
    EXPECT_EQ(done["finalContent"], "Half");
    EXPECT_NE(done["interruptedByUser"], true);
    ASSERT_TRUE(done["blocks"].is_array() && !done["blocks"].empty()) << done.dump();
    EXPECT_EQ(done["blocks"].back()["level"], "warning") << done.dump();
    EXPECT_TRUE(done["blocks"].back()["text"].get<std::string>().starts_with(c.says)) << done.dump();
    EXPECT_EQ(done["transportSession"]["threadId"], "ses-cut") << done.dump();
  }
}

INSTANTIATE_TEST_SUITE_P(Clis, HungCliTurn, testing::Values("codex", "gemini"),
                         [](const auto& info) { return std::string(info.param); });

// A request the CLI never answers (a step of the handshake, or the start of the
// turn) fails the turn at the step's limit, naming the step, with what the CLI
// wrote to its standard error.
TEST(HungCliHandshake, EachStepFailsAtItsLimit) {
  struct Case {
    const char* cli;
    const char* silent_from;
    bool resumed;
  };
  const Case cases[] = {
      {"codex", "initialize", false},        {"codex", "thread/start", false},
      {"codex", "thread/resume", true},      {"codex", "turn/start", false},
      {"gemini", "initialize", false},       {"gemini", "authenticate", false},
      {"gemini", "session/new", false},      {"gemini", "session/load", true},
      {"gemini", "session/set_mode", false}, {"gemini", "session/set_model", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cli) + " " + c.silent_from);
    TempDir dir{"hung-handshake"};
    quarrow_test::ScopedEnv home{"HOME", dir.path()};
    const std::string program = fake_cli_script(dir, c.silent_from);
    RecordingEventSink sink;
    std::optional<records::AgentTransportSession> previous;
    if (c.resumed) previous = records::AgentTransportSession{c.cli, "", "earlier-thread"};
    const std::string name = std::string(c.cli) == "codex" ? "Codex" : "Gemini";

    const auto started = std::chrono::steady_clock::now();
    std::string error;
    if (name == "Codex") {
      runtimes::CodexTurnRequest request{.target = quarrow_test::run_target(dir.path())};
      request.app = &sink;
      request.codex_path = program;
      request.prompt = "go";
      request.previous_transport = previous;
      request.handshake_limit = 1s;
      auto ran = runtimes::run_codex_turn(std::move(request));
      if (!ran) error = ran.error();
    } else {
      runtimes::GeminiTurnRequest request{{.target = quarrow_test::run_target(dir.path())}};
      request.app = &sink;
      request.program = program;
      request.prompt = "go";
      request.previous_session = previous;
      request.session_options.model["gemini"] = "stand-in-model";
      request.time_limit_ms = 600000;
      request.handshake_limit = 1s;
      auto ran = runtimes::run_gemini_turn(std::move(request));
      if (!ran.ok()) error = ran.error();
    }
    const auto took = std::chrono::steady_clock::now() - started;

    EXPECT_EQ(error, name + " did not answer " + c.silent_from + " within 1 s.\n\nstderr:\nstarting up");
    // A step held to the default limit instead of the request's would fail at it.
    EXPECT_LT(took,
              half_of(name == "Codex" ? runtimes::kCodexHandshakeLimit : runtimes::kGeminiHandshakeLimit));
    EXPECT_EQ(live_pids(dir), std::vector<pid_t>{});
  }
}

}  // namespace
}  // namespace quarrow::turns
