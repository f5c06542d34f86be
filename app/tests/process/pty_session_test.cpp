/*
 * Runs terminal sessions on /bin/sh and judges them by the output events that reach a recording
 * sink. Ensuring a tab starts its shell or finds the one in the registry, input goes to it by tab
 * id, and its output comes back later as `pty-output` events, so the tests wait for text instead
 * of reading it at once. The terminal echoes what is typed, so commands are spelled so that the
 * echo cannot pass for the awaited answer, as in `hel''lo`. SHELL must be set before the tab is
 * first ensured. Closing a tab is judged by its exit marker and by which marked processes are
 * still running.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "console_test_support.hpp"
#include "platform/unique_fd.hpp"
#include "process/pty_session.hpp"
#include "support/time_bound.hpp"

using namespace quarrow::process;
using quarrow::test::marked_sleep;
using quarrow::test::no_workspaces;
using quarrow::test::process_running;
using quarrow::test::pty_text;
using quarrow::test::wait_until;
using namespace std::chrono_literals;

namespace {

// Counts the events that match in tab, text and stream together. Callers compare with exactly 1,
// so a marker sent twice fails as a missing one does.
int exit_markers(const quarrow::RecordingEventSink& sink, const std::string& tab) {
  int n = 0;
  for (const auto& e : sink.events_named("pty-output")) {
    const auto j = nlohmann::json::parse(e.payload_json);
    n += j["terminalTabId"] == tab && j["data"] == "\r\n[process exited]\r\n" && j["stream"] == "exit";
  }
  return n;
}

// A page that takes output only when the test lets it: what it was sent and not yet taken is
// what the terminal's reader paces itself by.
class HeldPage : public quarrow::RecordingEventSink {
 public:
  // Counts the decoded text, not the JSON around it. The count goes up before the event is
  // recorded, so text a test can already see is part of the backlog. The lock is let go before the
  // base class is called.
  void emit(std::string_view event, std::string payload_json) override {
    if (event == "pty-output") {
      const auto j = nlohmann::json::parse(payload_json);
      const std::size_t size = j["data"].get<std::string>().size();
      std::lock_guard lock(mu_);
      sent_ += size;
      most_behind_ = std::max(most_behind_, sent_ - taken_);
    }
    RecordingEventSink::emit(event, std::move(payload_json));
  }
  // Until `take_all`, everything sent so far counts as waiting; from then on nothing does.
  std::size_t unsent_bytes(std::string_view) const override {
    std::lock_guard lock(mu_);
    return taken_all_ ? 0 : sent_ - taken_;
  }
  // One-way: the page cannot be held again afterwards.
  void take_all() {
    std::lock_guard lock(mu_);
    taken_all_ = true;
  }
  std::size_t most_behind() const {
    std::lock_guard lock(mu_);
    return most_behind_;
  }

 private:
  // Events may arrive on another thread than the one the test polls from, so the counters are read
  // and changed only under this lock.
  mutable std::mutex mu_;
  // `taken_` stays 0, since taking is modelled by the flag alone. `most_behind_` therefore goes on
  // growing after `take_all`, and means a backlog only if it is read before that.
  std::size_t sent_ = 0, taken_ = 0, most_behind_ = 0;
  bool taken_all_ = false;
};

}  // namespace

// `cat` of a large file is read no faster than the page takes it, arrives whole once it does,
// and a page that attaches later gets the newest output, joined to the pieces after it.
TEST(PtySession, OutputIsPacedByItsReaderAndKeptForTheNextOne) {
  ::setenv("SHELL", "/bin/sh", 1);
  auto page = std::make_shared<HeldPage>();
  PtySessionRegistry registry;
  const auto sources = no_workspaces("/tmp");
  auto first = ensure_pty_session(page, registry, sources, {"t", std::nullopt, std::nullopt, 80, 24});
  ASSERT_TRUE(first.ok());
  // 0 means no piece has been sent yet; the first one is numbered 1.
  EXPECT_EQ(first->last, 0u);
  // `tr` turns each zero byte into octal 121, the letter Q, so counting Q's counts the bytes that
  // arrived.
  constexpr std::size_t kPrinted = 8'000'000;
  // Neither the command's echo nor the prompt holds a Q or "done".
  ASSERT_TRUE(write_pty_input(registry, {"t", "head -c " + std::to_string(kPrinted) +
                                                  " /dev/zero | tr '\\0' '\\121'; echo do''ne\n"})
                  .ok());
  // Waits for the backlog to reach the mark, so that the pause below tests a reader that has
  // already had cause to stop.
  ASSERT_TRUE(wait_until([&] { return page->unsent_bytes("t") >= kPtyPaceBytes; }));
  // However long it waits, the terminal is not read further while its page takes nothing.
  std::this_thread::sleep_for(300ms);
  // The extra 64 KiB leaves room for a piece that was read while the backlog was still under the
  // mark.
  EXPECT_LE(page->most_behind(), kPtyPaceBytes + 64 * 1024);
  EXPECT_EQ(pty_text(*page, "t").find("done"), std::string::npos);
  page->take_all();
  // The shell prints "done" only after the pipeline has ended, so once it is seen all the Q's have
  // come before it.
  ASSERT_TRUE(wait_until([&] { return pty_text(*page, "t").find("done") != std::string::npos; }));
  const std::string shown = pty_text(*page, "t");
  EXPECT_EQ(static_cast<std::size_t>(std::count(shown.begin(), shown.end(), 'Q')), kPrinted);

  // The tab exists already, so this attaches to it: `output` is the kept history and `last` the
  // number of the newest piece in it.
  auto again = ensure_pty_session(page, registry, sources, {"t", std::nullopt, std::nullopt, 80, 24});
  ASSERT_TRUE(again.ok());
  std::string upto;
  std::uint64_t expected_seq = 0;
  for (const auto& e : page->events_named("pty-output")) {
    const auto j = nlohmann::json::parse(e.payload_json);
    EXPECT_EQ(j["seq"].get<std::uint64_t>(), ++expected_seq) << "numbered one by one";
    // Pieces after `last` are still checked for their number but not joined, since the history
    // does not hold them.
    if (expected_seq <= again->last) upto += j["data"].get<std::string>();
  }
  EXPECT_LE(again->output.size(), kPtyHistoryBytes);
  EXPECT_GT(again->output.size(), kPtyHistoryBytes / 2);
  // Keeps the unsigned subtraction in the next check from wrapping. That check wants the history
  // to be the exact tail of the joined pieces, so a page can show it and go on with piece `last +
  // 1` without a gap or a repeat.
  ASSERT_LE(again->output.size(), upto.size());
  EXPECT_EQ(upto.substr(upto.size() - again->output.size()), again->output)
      << "the kept output ends where the pieces it holds end";
  EXPECT_NE(again->output.find("done"), std::string::npos);
  EXPECT_TRUE(close_pty_session(registry, "t").ok());
}

TEST(PtySession, EchoesInputFollowsResizeAndCloses) {
  ::setenv("SHELL", "/bin/sh", 1);
  auto sink = std::make_shared<quarrow::RecordingEventSink>();
  PtySessionRegistry registry;
  const auto sources = no_workspaces("/");
  ASSERT_TRUE(ensure_pty_session(sink, registry, sources, {"tab-1", std::nullopt, "/tmp", 80, 24}).ok());
  // Searches everything the tab has printed since it began, so each text waited for must be one
  // that has not appeared before. That is why every size in this test is different.
  auto seen = [&](const std::string& needle) {
    return wait_until([&] { return pty_text(*sink, "tab-1").find(needle) != std::string::npos; });
  };
  auto type = [&](const std::string& text) { ASSERT_TRUE(write_pty_input(registry, {"tab-1", text}).ok()); };

  // X is set here and read again after the second ensure, where "kept-shell" can appear only if
  // the same shell is still running.
  type("X=kept; echo hel''lo; pwd\n");
  EXPECT_TRUE(seen("hello")) << pty_text(*sink, "tab-1");
  // The terminal turns each newline of the output into a carriage return and newline.
  EXPECT_TRUE(seen("/tmp\r\n")) << "starts in the requested folder";
  type("stty size\n");
  // `stty size` prints rows first, so 80 columns by 24 rows reads "24 80".
  EXPECT_TRUE(seen("24 80"));
  ASSERT_TRUE(resize_pty_session(registry, {"tab-1", 100, 30}).ok());
  type("stty size\n");
  EXPECT_TRUE(seen("30 100"));
  // A second ensure only applies its size to the same shell.
  ASSERT_TRUE(ensure_pty_session(sink, registry, sources, {"tab-1", std::nullopt, "/", 120, 40}).ok());
  type("stty size; echo $X-shell; echo $TERM\n");
  EXPECT_TRUE(seen("40 120"));
  EXPECT_TRUE(seen("kept-shell"));
  EXPECT_TRUE(seen("xterm-256color"));
  // A character whose bytes come in two reads arrives whole.
  type("printf 'split:\\342\\202'; sleep 0.2; printf '\\254:done\\n'\n");
  // The three octal bytes 342, 202 and 254 are the euro sign in UTF-8. The pause makes the first
  // two arrive without the third, so they have to be held back until it comes.
  EXPECT_TRUE(seen("split:\xE2\x82\xAC:done")) << pty_text(*sink, "tab-1");
  ASSERT_TRUE(resize_pty_session(registry, {"tab-1", 0, 0}).ok());
  type("stty size\n");
  EXPECT_TRUE(seen("1 1")) << "a size of 0 becomes 1";

  ASSERT_TRUE(close_pty_session(registry, "tab-1").ok());
  EXPECT_TRUE(wait_until([&] { return exit_markers(*sink, "tab-1") == 1; }));
  // Once closed the tab is unknown to input and resize, but closing it again succeeds, so a caller
  // need not track whether it did so already.
  EXPECT_EQ(write_pty_input(registry, {"tab-1", "x"}).error(), "PTY session not found.");
  EXPECT_EQ(resize_pty_session(registry, {"tab-1", 1, 1}).error(), "PTY session not found.");
  EXPECT_TRUE(close_pty_session(registry, "tab-1").ok());
}

TEST(PtySession, AShellThatEndedStaysRegisteredUntilClosed) {
  ::setenv("SHELL", "/bin/sh", 1);
  auto sink = std::make_shared<quarrow::RecordingEventSink>();
  PtySessionRegistry registry;
  const auto sources = no_workspaces("/tmp");
  ASSERT_TRUE(ensure_pty_session(sink, registry, sources, {"t", std::nullopt, "   ", 80, 24}).ok());
  ASSERT_TRUE(write_pty_input(registry, {"t", "pwd; exit\n"}).ok());
  EXPECT_TRUE(wait_until([&] { return pty_text(*sink, "t").find("[process exited]") != std::string::npos; }));
  EXPECT_NE(pty_text(*sink, "t").find("/tmp\r\n"), std::string::npos) << "a blank cwd falls back to the root";
  int markers = 0;
  for (const auto& e : sink->events_named("pty-output"))
    markers += e.payload_json.find("\"exit\"") != std::string::npos;
  EXPECT_EQ(markers, 1);
  // Ensuring a tab whose shell has ended still succeeds, and the tab stays in the registry; only a
  // close takes it out.
  EXPECT_TRUE(ensure_pty_session(sink, registry, sources, {"t", std::nullopt, std::nullopt, 80, 24}).ok());
  // The guard lives only as long as this call, so the registry is free again before the close
  // below.
  auto registered = [&] {
    auto guard = registry.lock();
    return (*guard)->count("t") > 0;
  };
  EXPECT_TRUE(registered());
  EXPECT_TRUE(close_pty_session(registry, "t").ok());
  EXPECT_FALSE(registered());
}

TEST(PtySession, AStuckTerminalHoldsUpNoOtherTab) {
  ::setenv("SHELL", "/bin/sh", 1);
  auto sink = std::make_shared<quarrow::RecordingEventSink>();
  PtySessionRegistry registry;
  const auto sources = no_workspaces("/tmp");
  ASSERT_TRUE(
      ensure_pty_session(sink, registry, sources, {"stuck", std::nullopt, std::nullopt, 80, 24}).ok());
  ASSERT_TRUE(
      ensure_pty_session(sink, registry, sources, {"other", std::nullopt, std::nullopt, 80, 24}).ok());
  const std::string sleeper = marked_sleep(1);
  // In its usual line mode the terminal drops what exceeds its longest line, so a big paste would
  // never fill it. Raw mode keeps the unread bytes, and the sleep never reads them.
  ASSERT_TRUE(write_pty_input(registry, {"stuck", "stty raw; " + sleeper + "\n"}).ok());
  // The sleep starts after `stty`, so once it is running the terminal is surely in raw mode.
  ASSERT_TRUE(wait_until([&] { return process_running(sleeper); }));

  // Far more than the terminal takes from a program that does not read.
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(write_pty_input(registry, {"stuck", std::string(200 * 1024, 'p')}).ok());
  // Held behind the program that reads nothing, the paste would wait for ever.
  EXPECT_LT(std::chrono::steady_clock::now() - start, quarrow_test::kVerdictWait)
      << "the paste waits in the tab's own queue";
  // The echo shows `pong-%s` and the number apart, so "pong-0" followed by a line end comes only
  // from `printf`, and each round needs a fresh answer.
  for (int i = 0; i < 3; ++i) {
    const std::string answer = "pong-" + std::to_string(i) + "\r\n";
    ASSERT_TRUE(write_pty_input(registry, {"other", "printf 'pong-%s\\n' " + std::to_string(i) + "\n"}).ok());
    EXPECT_TRUE(wait_until([&] { return pty_text(*sink, "other").find(answer) != std::string::npos; }))
        << "the other tab answers while the stuck one waits: " << pty_text(*sink, "other");
  }

  // The 200 KiB are still unread at this point, so a close that first tried to deliver them would
  // not come back.
  start = std::chrono::steady_clock::now();
  ASSERT_TRUE(close_pty_session(registry, "stuck").ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start, quarrow_test::kVerdictWait)
      << "a close never waits behind queued input";
  EXPECT_TRUE(wait_until([&] { return !process_running(sleeper); }));
  EXPECT_EQ(exit_markers(*sink, "stuck"), 1);
  ASSERT_TRUE(write_pty_input(registry, {"other", "printf 'after-%s\\n' close\n"}).ok());
  EXPECT_TRUE(
      wait_until([&] { return pty_text(*sink, "other").find("after-close\r\n") != std::string::npos; }));
  EXPECT_TRUE(close_pty_session(registry, "other").ok());
}

TEST(PtySession, CloseEndsEveryProcessTheShellStarted) {
  ::setenv("SHELL", "/bin/sh", 1);
  auto sink = std::make_shared<quarrow::RecordingEventSink>();
  PtySessionRegistry registry;
  ASSERT_TRUE(
      ensure_pty_session(sink, registry, no_workspaces("/tmp"), {"t", std::nullopt, "/tmp", 80, 24}).ok());
  // A background job in its own group, a double-forked child that init
  // adopts, and one in a session of its own.
  const std::string job = marked_sleep(1), orphan = marked_sleep(2), own_session = marked_sleep(3);
  ASSERT_TRUE(
      write_pty_input(registry, {"t", job + " &\n(" + orphan + " &)\nsetsid " + own_session + "\n"}).ok());
  // All three must be seen running first; otherwise their absence after the close would prove
  // nothing.
  ASSERT_TRUE(wait_until([&] {
    return process_running(job) && process_running(orphan) && process_running(own_session);
  })) << pty_text(*sink, "t");
  ASSERT_TRUE(close_pty_session(registry, "t").ok());
  for (const auto& name : {job, orphan, own_session})
    EXPECT_TRUE(wait_until([&] { return !process_running(name); })) << name;
  EXPECT_EQ(exit_markers(*sink, "t"), 1) << "the terminal ended once its tree had gone";
}

TEST(PtySession, TheShellHoldsNoneOfTheProgramsSockets) {
  ::setenv("SHELL", "/bin/sh", 1);
  // A socket without close-on-exec, as the page server's are, on a number no
  // shell takes for itself.
  quarrow::UniqueFd opened(::socket(AF_INET, SOCK_STREAM, 0));
  ASSERT_TRUE(opened);
  // `dup2` gives a descriptor without close-on-exec, so a child inherits it unless it is closed on
  // the way to the shell.
  ASSERT_EQ(::dup2(opened.get(), 77), 77);
  quarrow::UniqueFd socket(77);
  auto sink = std::make_shared<quarrow::RecordingEventSink>();
  PtySessionRegistry registry;
  ASSERT_TRUE(
      ensure_pty_session(sink, registry, no_workspaces("/tmp"), {"t", std::nullopt, "/tmp", 80, 24}).ok());
  // `$$` is the shell's own id, so this looks at the descriptors of the shell itself. One of the
  // two words is printed either way, and a missing answer cannot pass for "free".
  ASSERT_TRUE(write_pty_input(registry, {"t", "[ -e /proc/$$/fd/77 ] && echo hel''d || echo fre''e\n"}).ok());
  EXPECT_TRUE(wait_until([&] { return pty_text(*sink, "t").find("free\r\n") != std::string::npos; }))
      << pty_text(*sink, "t");
  EXPECT_EQ(pty_text(*sink, "t").find("held\r\n"), std::string::npos);
  ASSERT_TRUE(close_pty_session(registry, "t").ok());
}

TEST(PtySession, RequestRecords) {
  // Unknown members are ignored, and the two optional ones may be left out.
  auto ok = read_pty_ensure_request(
      nlohmann::json::parse(R"({"terminalTabId":"t","cols":80,"rows":24,"extra":1})"));
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok->workspaceId, std::nullopt);
  EXPECT_EQ(ok->cwd, std::nullopt);
  // An array is read by position: tab, workspace, folder, columns, rows.
  auto arr = read_pty_ensure_request(nlohmann::json::parse(R"(["t","w","/c",1,2])"));
  ASSERT_TRUE(arr.ok()) << arr.error();
  EXPECT_EQ(arr->cwd, "/c");
  EXPECT_EQ(arr->rows, 2);
  // `error_start` is compared as a prefix. 65536 is one more than 16 bits can hold, so it is
  // refused and not wrapped to 0.
  struct Case {
    const char* json;
    const char* error_start;
  } cases[] = {{R"({"cols":1,"rows":1})", "missing field `terminalTabId`"},
               {R"({"terminalTabId":"t","rows":1})", "missing field `cols`"},
               {R"({"terminalTabId":"t","cols":65536,"rows":1})", "invalid value"},
               {R"({"terminalTabId":null,"cols":1,"rows":1})", "invalid type"}};
  for (const auto& c : cases) {
    auto r = read_pty_ensure_request(nlohmann::json::parse(c.json));
    ASSERT_FALSE(r.ok()) << c.json;
    EXPECT_EQ(r.error().rfind(c.error_start, 0), 0u) << r.error();
  }
  // Input without its data is refused. A size of 0 is accepted on reading; it becomes 1 only when
  // the resize is applied.
  EXPECT_FALSE(read_pty_input_request(nlohmann::json::parse(R"({"terminalTabId":"t"})")).ok());
  EXPECT_TRUE(
      read_pty_resize_request(nlohmann::json::parse(R"({"terminalTabId":"t","cols":0,"rows":0})")).ok());
}
