// Codex and Gemini turns against stand-in CLIs (shell scripts) that stop
// answering: during their handshake, or after the turn started while ignoring
// the cancel. Whatever the CLI does, the stop ends the turn as interrupted,
// the handshake fails at its limit with the step named, and none of the CLI's
// processes is left.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "final_stream_chunk.hpp"
#include "platform/recording_event_sink.hpp"
#include "runtimes/codex_turn.hpp"
#include "runtimes/gemini_turn.hpp"
#include "storage/store_connection.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "turns/chat_turn_controls.hpp"
#include "turns/chat_turn_worker.hpp"

namespace quarrow::turns {
namespace {

using namespace std::chrono_literals;
using quarrow_test::read_file;
using quarrow_test::TempDir;
using quarrow_test::write_file;
using records::Json;

// Answers the handshake of either CLI and starts the turn, up to the request
// `silent_from`: from it on every request is only written down in "methods".
// Unknown requests (the prompt, the cancels) are never answered. It leaves a
// child in its group and one in a session of its own, both holding its output.
std::string fake_cli_script(const TempDir& dir, const std::string& silent_from) {
  std::string body = R"sh(#!/bin/sh
echo 'starting up' >&2
echo $$ > DIR/pids
sleep 300 & echo $! >> DIR/pids
setsid sleep 300 & echo $! >> DIR/pids
reply() { printf '{"jsonrpc":"2.0","id":%s,"result":%s}\n' "$id" "$1"; }
silent=
while IFS= read -r line; do
  id=$(printf '%s\n' "$line" | sed -n 's/^{"id":\([0-9]*\),.*/\1/p')
  method=$(printf '%s\n' "$line" | sed -n 's/.*"method":"\([^"]*\)".*/\1/p')
  echo "$method" >> DIR/methods
  [ "$method" = "SILENT" ] && silent=yes
  [ -n "$silent" ] && continue
  case "$method" in
    initialize|session/set_mode) reply '{}' ;;
    thread/start|thread/resume) reply '{"thread":{"id":"th-1"}}' ;;
    turn/start) reply '{"turn":{"id":"tu-1"}}'
      printf '%s\n' '{"method":"turn/started","params":{"threadId":"th-1","turn":{"id":"tu-1"}}}' ;;
    session/new) reply '{"sessionId":"s-1"}' ;;
  esac
done
)sh";
  const auto replace = [&](const std::string& from, const std::string& to) {
    for (auto at = body.find(from); at != std::string::npos; at = body.find(from, at + to.size()))
      body.replace(at, from.size(), to);
  };
  replace("DIR", dir.path());
  replace("SILENT", silent_from);
  const std::string path = dir.file("cli");
  write_file(path, body);
  ::chmod(path.c_str(), 0755);
  return path;
}

std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

bool holds(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Running and not a zombie (an orphan may wait a while for its reaper).
bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

std::vector<pid_t> live_pids_now(const TempDir& dir) {
  std::vector<pid_t> out;
  for (const auto& line : lines_of(dir.file("pids")))
    if (const pid_t pid = static_cast<pid_t>(std::stol(line)); alive(pid)) out.push_back(pid);
  return out;
}

// The CLI's processes still running a while after the turn ended: a member
// already sent SIGKILL may wait for a core of a loaded machine to exit.
std::vector<pid_t> live_pids(const TempDir& dir) {
  (void)quarrow_test::wait_until([&] { return live_pids_now(dir).empty(); }, 10s);
  return live_pids_now(dir);
}

const Json kInterruptedBlock = {
    {"kind", "status"}, {"level", "warning"}, {"text", "Response interrupted before completion."}};

class HungCliTurn : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { store.active_turns = turns; }

  ChatTurnJob job(const std::string& program) {
    ChatTurnJob j;
    j.app = sink;
    j.driver = runtimes::find_cli_driver(GetParam());
    auto& turn = j.turn;
    turn.app = sink.get();
    turn.program = program;
    turn.prompt = "go";
    turn.terminal_tab_id = "tab";
    turn.message_id = "msg";
    turn.cli_id = GetParam();
    turn.target = process::LocalTarget{dir.path()};
    turn.time_limit_ms = 600000;
    turn.write_mode = true;
    turn.active_turn = process::register_active_turn(*turns, "tab", "msg").value();
    j.user_prompt = "go";
    j.storage = storage::open_terminal_storage(dir.file("terminal-state.db")).value();
    j.context_store = make_part<records::ContextStore>();
    j.active_turns = turns;
    j.app_state = make_part<records::AppStateDto>();
    return j;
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
  std::chrono::milliseconds stop_when_sent(const std::string& program, const std::string& reached,
                                           bool started = false) {
    auto worker = std::async(std::launch::async,
                             [this, j = job(program)]() mutable { chat_turn_worker({}, std::move(j)); });
    EXPECT_TRUE(quarrow_test::wait_until([&] { return holds(lines_of(dir.file("methods")), reached); }, 30s))
        << reached << " never reached the CLI";
    if (started) {
      EXPECT_TRUE(quarrow_test::wait_until([&] { return cancel_target_known(); }, 30s))
          << "the turn never learnt its protocol ids";
    }
    const auto stopped = std::chrono::steady_clock::now();
    const auto answer = interrupt_chat_turn(store, "tab", "msg");
    EXPECT_TRUE(answer.ok() && answer->accepted) << (answer.ok() ? answer->status : answer.error());
    EXPECT_EQ(worker.wait_for(30s), std::future_status::ready) << "the turn never ended";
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
  EXPECT_LT(took, 5s) << "nothing to cancel yet: the stop ends the CLI at once";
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
  EXPECT_LT(took, process::kCancelGrace + 5s);
  const Json done = final_chunk();
  EXPECT_EQ(done["exitCode"], 130) << done.dump();
  EXPECT_EQ(done["interruptedByUser"], true);
  ASSERT_TRUE(done["blocks"].is_array() && !done["blocks"].empty()) << done.dump();
  EXPECT_EQ(done["blocks"].back(), kInterruptedBlock);
  EXPECT_EQ(live_pids(dir), std::vector<pid_t>{});
}

INSTANTIATE_TEST_SUITE_P(Clis, HungCliTurn, testing::Values("codex", "gemini"),
                         [](const auto& info) { return std::string(info.param); });

// A handshake step the CLI never answers fails the turn at the step's limit,
// naming the step, with what the CLI wrote to its standard error.
TEST(HungCliHandshake, EachStepFailsAtItsLimit) {
  struct Case {
    const char* cli;
    const char* silent_from;
    bool resumed;
  };
  const Case cases[] = {
      {"codex", "initialize", false},  {"codex", "thread/start", false}, {"codex", "thread/resume", true},
      {"gemini", "initialize", false}, {"gemini", "session/new", false}, {"gemini", "session/load", true},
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
      runtimes::CodexTurnRequest request;
      request.app = &sink;
      request.codex_path = program;
      request.target = process::LocalTarget{dir.path()};
      request.prompt = "go";
      request.previous_transport = previous;
      request.handshake_limit = 1s;
      auto ran = runtimes::run_codex_turn(std::move(request));
      if (!ran) error = ran.error();
    } else {
      runtimes::GeminiTurnRequest request;
      request.app = &sink;
      request.program = program;
      request.target = process::LocalTarget{dir.path()};
      request.prompt = "go";
      request.previous_session = previous;
      request.time_limit_ms = 600000;
      request.handshake_limit = 1s;
      auto ran = runtimes::run_gemini_turn(std::move(request));
      if (!ran.ok()) error = ran.error();
    }
    const auto took = std::chrono::steady_clock::now() - started;

    EXPECT_EQ(error, name + " did not answer " + c.silent_from + " within 1 s.\n\nstderr:\nstarting up");
    EXPECT_LT(took, 10s);
    EXPECT_EQ(live_pids(dir), std::vector<pid_t>{});
  }
}

}  // namespace
}  // namespace quarrow::turns
