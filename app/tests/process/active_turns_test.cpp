/*
 * Drives turns through their registry and checks that an interrupt reaches whatever runs them. A
 * test registers a turn, attaches a control for a plain process, a Codex server or a Gemini
 * session, sets the interrupt flag and then looks at both the reported outcome and the child
 * process or pipe behind the control. An interrupt that finds nothing to act on stays set on the
 * turn, and a later attach or identifier update delivers it. The last tests follow a cancel that
 * is ignored and one that has no identifier to name, where the process tree is ended instead.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <iterator>
#include <memory>
#include <vector>

#include "process/active_turns.hpp"
#include "support/time_bound.hpp"

using quarrow_test::half_of;
using namespace quarrow::process;
using namespace std::chrono_literals;

namespace {

// Refuses each write with the text of a closed pipe and counts the attempts, so a test can tell a
// retry from an interrupt that was given up after its first failure.
struct FailingSink : ByteSink {
  int calls = 0;
  quarrow::Status write_all(std::string_view) override {
    ++calls;
    return quarrow::Error{"Broken pipe (os error 32)"};
  }
};

// Takes the place of a CLI's standard input: the code under test writes through the writer, and
// the test reads from r what was sent.
struct Pipe {
  int r = -1;
  StdinWriter writer;
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    r = fds[0];
    writer = make_stdin_writer(std::make_unique<FdSink>(quarrow::UniqueFd(fds[1])));
  }
  // Closes the read end alone, because the write end was handed to the UniqueFd inside the
  // writer's sink.
  ~Pipe() { ::close(r); }
  // Reads one byte at a time so that nothing after the newline is taken from the pipe. It blocks
  // until a line is complete, leaves the newline out, and returns what it has if the write end
  // closes first.
  std::string read_line() {
    std::string line;
    char c;
    while (::read(r, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
  }
};

// Sets the flag before asking for delivery: without it interrupt_active_turn finds nothing
// requested and answers Pending, as the first test shows.
quarrow::Expected<InterruptOutcome> request_interrupt(ActiveTurn& turn) {
  turn.interrupt_requested.store(true);
  return interrupt_active_turn(turn);
}

}  // namespace

TEST(ActiveTurns, InterruptReachesARunningPlainProcess) {
  ActiveTurnRegistry registry;
  auto turn = *register_active_turn(registry, "tab", "msg");
  EXPECT_EQ(*interrupt_active_turn(*turn), InterruptOutcome::Pending) << "nothing requested yet";
  EXPECT_EQ(*request_interrupt(*turn), InterruptOutcome::Pending) << "nothing attached yet";

  auto child = spawn_child(constant_shell_command("sleep 30"));
  ASSERT_TRUE(child.ok());
  const auto start = std::chrono::steady_clock::now();
  // The flag was set before any process existed, so the attach itself has to deliver the
  // interrupt; no further request is made before the wait below.
  attach_turn_process(*turn, PlainProcessControl{"claude", child->process->id(), child->process});
  // A death by signal is reported as 128 plus the signal's number, so SIGTERM, 15, gives 143.
  EXPECT_EQ(*child->process->wait(), 128 + SIGTERM) << "the early interrupt was delivered at attach";
  EXPECT_LT(std::chrono::steady_clock::now() - start, half_of(30s)) << "not when the sleep ends";
  EXPECT_EQ(*request_interrupt(*turn), InterruptOutcome::AlreadySent);

  // A new attachment receives the standing interrupt again.
  detach_turn_process(*turn);
  auto second = spawn_child(constant_shell_command("sleep 30"));
  ASSERT_TRUE(second.ok());
  attach_turn_process(*turn, PlainProcessControl{"claude", second->process->id(), second->process});
  EXPECT_EQ(*second->process->wait(), 128 + SIGTERM);
}

// A Codex interrupt names both a thread and a turn, so it cannot be written while the turn id is
// unknown. With no process handle attached there is no tree to end either: the request stays
// pending, and learning the turn id is what sends it.
TEST(ActiveTurns, CodexInterruptWaitsForTheTurnId) {
  ActiveTurnRegistry registry;
  auto turn = *register_active_turn(registry, "tab", "msg");
  Pipe pipe;
  // The counter is shared with the session's other requests. One id is taken before the attach, so
  // the interrupt read from the pipe must carry 2; a counter of its own would repeat 1.
  auto counter = make_request_id_counter();
  (void)next_jsonrpc_request_id(counter);  // the session already used id 1
  attach_turn_process(*turn,
                      CodexAppServerControl{"thread-1", std::nullopt, pipe.writer, counter, 42, false});
  auto found = find_active_turn(registry, "tab", "msg");
  ASSERT_EQ(found, turn);
  EXPECT_EQ(*request_interrupt(*found), InterruptOutcome::Pending);
  set_codex_turn_ids(turn.get(), std::nullopt, "turn-7");  // keeps the stored thread id
  EXPECT_EQ(pipe.read_line(),
            R"({"id":2,"method":"turn/interrupt","params":{"threadId":"thread-1","turnId":"turn-7"}})");
  EXPECT_EQ(*request_interrupt(*turn), InterruptOutcome::AlreadySent);
  set_codex_turn_ids(nullptr, "x", "y");  // a run without a turn changes nothing
}

// A failed write must not count as sent. The error goes back to the caller and the interrupt stays
// due, so the next session id update writes again, and a fresh attachment gets a cancel naming the
// session id it brought along.
TEST(ActiveTurns, GeminiCancelRetriesAfterAFailedWrite) {
  ActiveTurnRegistry registry;
  auto turn = *register_active_turn(registry, "tab", "msg");
  auto failing = std::make_unique<FailingSink>();
  // The sink moves into the writer on the next line. This pointer is last used before the second
  // attach replaces the control that holds that writer.
  FailingSink* sink = failing.get();
  attach_turn_process(*turn, GeminiAcpControl{"s-1", make_stdin_writer(std::move(failing)), 7, false});
  // Nothing was requested when the control was attached, so this is the first write: calls goes
  // from 0 to 1 here and to 2 with the session id update.
  auto first = request_interrupt(*turn);
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error(), "Broken pipe (os error 32)");
  set_gemini_session_id(turn.get(), "s-2");
  EXPECT_EQ(sink->calls, 2) << "the identifier update tried again";

  Pipe pipe;
  attach_turn_process(*turn, GeminiAcpControl{"s-3", pipe.writer, 7, false});
  EXPECT_EQ(pipe.read_line(), R"({"jsonrpc":"2.0","method":"session/cancel","params":{"sessionId":"s-3"}})");
}

// The same tab and message can be registered again once a turn is gone, so removal has to compare
// the turn itself and not only its key. Otherwise a late call for the first turn would take the
// second one out while it runs.
TEST(ActiveTurns, UnregisterRemovesOnlyTheCallersOwnTurn) {
  ActiveTurnRegistry registry;
  auto first = *register_active_turn(registry, "tab", "msg");
  unregister_active_turn(registry, "tab", "msg", first);
  auto second = *register_active_turn(registry, "tab", "msg");
  EXPECT_EQ(find_active_turn(registry, "tab", "msg"), second);
  unregister_active_turn(registry, "tab", "msg", first);  // the earlier turn's end, late
  EXPECT_EQ(find_active_turn(registry, "tab", "msg"), second);
  unregister_active_turn(registry, "tab", "msg", second);
  EXPECT_EQ(find_active_turn(registry, "tab", "msg"), nullptr);
  EXPECT_EQ(find_active_turn(registry, "never", "registered"), nullptr);
}

// A tab runs one turn: a second is refused while the first is registered,
// whatever its message, and is taken once the first is gone. Other tabs are
// not held up, and the listing shows what runs.
TEST(ActiveTurns, ATabRunsOneTurnAtATime) {
  ActiveTurnRegistry registry;
  auto first = *register_active_turn(registry, "tab", "m1", "claude");
  // One message differs from the running turn's and one repeats it; both are refused, so the tab
  // alone decides.
  for (const char* message : {"m2", "m1"}) {
    auto refused = register_active_turn(registry, "tab", message, "codex");
    ASSERT_FALSE(refused.ok()) << message;
    EXPECT_EQ(refused.error(), "A reply is still running in this tab.");
  }
  EXPECT_EQ(find_active_turn(registry, "tab", "m1"), first) << "the refusal left the running turn alone";
  auto beside = *register_active_turn(registry, "other", "m1", "gemini");
  auto listed = list_active_turns(registry);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0], beside);
  EXPECT_EQ(listed[1], first);
  EXPECT_EQ(first->cli_id, "claude");

  unregister_active_turn(registry, "tab", "m1", first);
  auto next = register_active_turn(registry, "tab", "m2", "codex");
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_EQ(list_active_turns(registry).size(), 2u);
}

// The cancel goes first; a CLI that is still running when the grace is over
// is ended, unless its turn let go of it meanwhile (it ended on the cancel).
TEST(ActiveTurns, AnIgnoredCancelEndsTheProcessAfterTheGraceUnlessTheTurnLetGo) {
  struct Row {
    bool codex;
    bool let_go;
  };
  // Both protocols, each once still attached when the grace ends and once detached before it.
  const Row rows[] = {{true, false}, {true, true}, {false, false}, {false, true}};
  // Each CLI sleeps 30 s: one the grace ends is gone long before half of that.
  const auto ended_by = std::chrono::steady_clock::now() + half_of(30s);
  ActiveTurnRegistry registry;
  std::vector<ActiveTurnPtr> turns;
  // Held by pointer because Pipe has a destructor and so no implicit move: a growing vector would
  // copy it, and the copy left behind would close the same read end.
  std::vector<std::unique_ptr<Pipe>> pipes;
  std::vector<ProcessHandlePtr> processes;
  for (const auto& row : rows) {
    auto turn = *register_active_turn(registry, "tab-" + std::to_string(turns.size()), "msg");
    auto child = spawn_child(constant_shell_command("sleep 30"));
    ASSERT_TRUE(child.ok());
    auto pipe = std::make_unique<Pipe>();
    if (row.codex)
      attach_turn_process(*turn, CodexAppServerControl{"th", "tu", pipe->writer, make_request_id_counter(),
                                                       child->process->id(), false, child->process});
    else
      attach_turn_process(*turn,
                          GeminiAcpControl{"s", pipe->writer, child->process->id(), false, child->process});
    ASSERT_EQ(*request_interrupt(*turn), InterruptOutcome::Sent);
    // Reading the line shows that the cancel was written first and that no signal took its place.
    EXPECT_NE(pipe->read_line().find(row.codex ? "turn/interrupt" : "session/cancel"), std::string::npos);
    // The process sleeps on after the detach, so only the dropped attachment can spare it when the
    // grace is over.
    if (row.let_go) detach_turn_process(*turn);
    turns.push_back(turn);
    pipes.push_back(std::move(pipe));
    processes.push_back(child->process);
  }
  // Measured after the last row's interrupt, so the grace of each row has run out by then, with 3
  // s to spare.
  const auto past_grace = std::chrono::steady_clock::now() + kCancelGrace + 3s;
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    if (rows[i].let_go) {
      EXPECT_FALSE(processes[i]->wait_exit_until(past_grace)) << "ended although its turn let go";
      processes[i]->kill_tree();
    } else {
      EXPECT_TRUE(processes[i]->wait_exit_until(ended_by)) << "still running after the grace";
    }
    (void)processes[i]->wait();
  }
}

// Without a turn id or session id no cancel can be written. As a process handle is attached, the
// interrupt goes straight to its tree and counts as sent, where the Codex test above, with no
// handle, had to wait for the id.
TEST(ActiveTurns, WithNothingToCancelTheInterruptEndsTheTree) {
  for (const bool codex : {true, false}) {
    SCOPED_TRACE(codex ? "codex" : "gemini");
    ActiveTurnRegistry registry;
    auto turn = *register_active_turn(registry, "tab", "msg");
    // A background child keeps the pipe open: only the whole tree ending closes it.
    auto child = spawn_child(constant_shell_command("sleep 30 & exec sleep 30"));
    ASSERT_TRUE(child.ok());
    Pipe pipe;
    if (codex)
      attach_turn_process(*turn,
                          CodexAppServerControl{"th", std::nullopt, pipe.writer, make_request_id_counter(),
                                                child->process->id(), false, child->process});
    else
      attach_turn_process(
          *turn, GeminiAcpControl{std::nullopt, pipe.writer, child->process->id(), false, child->process});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(*request_interrupt(*turn), InterruptOutcome::Sent);
    EXPECT_EQ(*request_interrupt(*turn), InterruptOutcome::AlreadySent);
    char buffer[256];
    // The read returns 0 only when the last holder of the write end is gone, the background sleep
    // included, so leaving this loop shows that the whole tree has ended.
    while (::read(child->stdout_fd.get(), buffer, sizeof buffer) > 0) {
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, half_of(kCancelGrace))
        << "the output closed with the tree, not after the grace";
    EXPECT_EQ(*child->process->wait(), 128 + SIGTERM);
  }
}
