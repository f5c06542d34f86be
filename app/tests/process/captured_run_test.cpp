/*
 * Runs shell commands through the captured runner and checks both ways their output comes back:
 * line by line to a sink while the command runs, and as one text, or an error, when it ends.
 * Standard output arrives under the request's speaker and standard error under "system", while the
 * returned text joins the two. The other tests cover what a failed run says, how leftover
 * processes and endless output are ended, how text is shortened, and which callbacks a checks run
 * makes.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <mutex>

#include "console_test_support.hpp"
#include "process/captured_run.hpp"
#include "support/time_bound.hpp"

using namespace quarrow::process;

namespace {

// Collects the lines a run hands on. The sink locks, so it does not matter which thread calls it,
// and it holds a plain pointer to this Lane, which must therefore outlive the run.
struct Lane {
  std::mutex m;
  std::vector<std::pair<std::string, std::string>> lines;
  TerminalLineSink sink() {
    return [this](const std::string& speaker, const std::string& line) {
      std::lock_guard<std::mutex> l(m);
      lines.emplace_back(speaker, line);
    };
  }
};

// Gives each script a 10 s limit, far more than it needs, so a timeout never decides the result.
// Without a lane no line sink is set and only the returned text can be checked.
quarrow::Expected<std::string> run(const std::string& script, Lane* lane = nullptr) {
  CapturedRunRequest req;
  req.command = constant_shell_command(script);
  req.working_directory = "/tmp";
  req.speaker = "agent-1";
  req.limit_ms = 10000;
  if (lane) req.on_line = lane->sink();
  return run_captured_shell_command(std::move(req));
}

}  // namespace

TEST(CapturedRun, StreamsLinesWithSpeakersAndCollectsTheOutput) {
  Lane lane;
  // The sleeps keep the two streams apart. They are separate pipes, so lines written at the same
  // moment could be taken in either order, and the test compares the exact order.
  auto out = run("echo one; sleep 0.1; echo two >&2; sleep 0.1; pwd >&2; sleep 0.1; printf 'three\\r\\nlast'",
                 &lane);
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(*out, "one\ntwo\n/tmp\nthree\nlast\n");
  std::vector<std::pair<std::string, std::string>> want = {
      {"agent-1", "one"}, {"system", "two"}, {"system", "/tmp"}, {"agent-1", "three"}, {"agent-1", "last"}};
  EXPECT_EQ(lane.lines, want);
}

// A failed run's error is its own output if that holds anything visible, and otherwise a sentence
// with the exit code. Blank lines, as in the second script, do not count as output. A kill by
// SIGKILL, 9, is reported as 128 + 9 = 137.
TEST(CapturedRun, ResultTexts) {
  struct Case {
    const char* script;
    bool ok;
    std::string text;
  } cases[] = {
      {"true", true, ""},
      {"echo; echo '  '; exit 1", false, "Command exited with exit code: 1"},
      {"echo boom; exit 1", false, "boom\n"},
      {"printf 'a\\377b\\n'", true,
       "a\xEF\xBF\xBD"
       "b\n"},
      {"kill -KILL $$", false, "Command exited with exit code: 137"},
  };
  for (const auto& c : cases) {
    auto out = run(c.script);
    EXPECT_EQ(out.ok(), c.ok) << c.script;
    EXPECT_EQ(out.ok() ? *out : out.error(), c.text) << c.script;
  }
  CapturedRunRequest missing;
  // A program that cannot be started has no output and no exit code, so the error is the system's
  // own text.
  missing.command.program = "quarrow-no-such-program";
  missing.working_directory = "/";
  auto not_started = run_captured_shell_command(missing);
  EXPECT_EQ(not_started.error(), "No such file or directory (os error 2)");
}

// The leader's end is the run's end: whatever it left behind holding standard
// output is ended with it, long before the limit.
TEST(CapturedRun, ALeaderThatEndsEndsWhatItLeftHoldingThePipe) {
  using quarrow::test::process_running;
  // The marks let process_running find each sleep by name. The second one is started through
  // setsid and leaves the leader's process group, so a signal to that group alone would miss it.
  const std::string adopted = quarrow::test::marked_sleep(1), own_session = quarrow::test::marked_sleep(2);
  struct Case {
    std::string script;
    bool ok;
    std::string text;
  } cases[] = {
      {"(" + adopted + " &); echo leader-done", true, "leader-done\n"},
      {"(setsid " + own_session + " &); echo leader-done", true, "leader-done\n"},
      // A wrapper killed under its worker: the run fails at once with what it said.
      {"(" + adopted + " &); echo killed; kill -KILL $$", false, "killed\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    Lane lane;
    CapturedRunRequest req;
    req.command = constant_shell_command(c.script);
    req.working_directory = "/tmp";
    req.speaker = "agent-1";
    constexpr auto kLimit = std::chrono::seconds(60);
    req.limit_ms = std::chrono::milliseconds(kLimit).count();
    req.on_line = lane.sink();
    const auto start = std::chrono::steady_clock::now();
    auto out = run_captured_shell_command(std::move(req));
    EXPECT_LT(std::chrono::steady_clock::now() - start, quarrow_test::half_of(kLimit));
    ASSERT_EQ(out.ok(), c.ok);
    EXPECT_EQ(out.ok() ? *out : out.error(), c.text);
    // Both marks are looked for in each case; the one that a script did not start simply is not
    // running.
    EXPECT_TRUE(quarrow_test::wait_until([&] { return !process_running(adopted); }));
    EXPECT_TRUE(quarrow_test::wait_until([&] { return !process_running(own_session); }));
  }
}

// Output with no line end is still output: it meets the cap, not the memory's end.
TEST(CapturedRun, AnEndlessLineIsCutAtTheBound) {
  CapturedRunRequest req;
  // With the newlines removed no line is ever completed, so a cap that counted only finished lines
  // would never be met.
  req.command = constant_shell_command("yes | tr -d '\\n'");
  req.working_directory = "/tmp";
  req.speaker = "agent-1";
  constexpr auto kLimit = std::chrono::seconds(60);
  req.limit_ms = std::chrono::milliseconds(kLimit).count();
  const auto start = std::chrono::steady_clock::now();
  auto out = run_captured_shell_command(std::move(req));
  EXPECT_LT(std::chrono::steady_clock::now() - start, quarrow_test::half_of(kLimit))
      << "the cap, not the limit";
  ASSERT_FALSE(out.ok());
  EXPECT_NE(out.error().find("output was cut at 16 MB"), std::string::npos) << out.error();
}

// Lengths count characters, not bytes: 501 two-byte characters take 1002 bytes and are cut after
// 500 characters, which is byte 1000. Surrounding blanks go before counting, so 500 letters
// between two spaces come back whole and without dots.
TEST(CapturedRun, SummariesAndTruncationCountCharacters) {
  const std::string e = "\xC3\xA9";
  std::string e501;
  for (int i = 0; i < 501; ++i) e501 += e;
  struct Case {
    std::string in, out;
  } cases[] = {{"  \n ", "No textual output was returned."},
               {" " + std::string(500, 'x') + " ", std::string(500, 'x')},
               {std::string(501, 'x'), std::string(500, 'x') + "..."},
               {e501, e501.substr(0, 1000) + "..."}};
  for (const auto& c : cases) EXPECT_EQ(summarize_output_text(c.in), c.out);
  // The text has three characters in four bytes. A limit of 2 keeps the letter and both bytes of
  // the next character; a cut after two bytes would split it.
  EXPECT_EQ(truncate_chars("a" + e + "b", 2), "a" + e);
  EXPECT_EQ(truncate_chars("ab", 0), "");
  EXPECT_EQ(truncate_chars("ab", 5), "ab");
}

// Line ends as a CLI writes them: one carriage return before a newline goes, a
// lone one stays, bad bytes become U+FFFD and the unended last line counts.
TEST(CapturedRun, LinesAreSplitAndDecodedAsTheyCome) {
  Lane lane;
  auto out = run("printf 'a\\r\\nb\\r\\r\\n\\nbad\\377\\nend'", &lane);
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(*out, "a\nb\r\n\nbad\xEF\xBF\xBD\nend\n");
  // The lines are a, b with one carriage return, an empty one, bad with its replacement character,
  // and end.
  EXPECT_EQ(lane.lines.size(), 5u);
}

// Each run calls either the failure or the success callback and after it the publishing one, so a
// failed check is published like a passed one. The success text is "fine" without the newline that
// echo wrote.
TEST(CapturedRun, ChecksWorkerReportsOutcome) {
  std::vector<std::string> seen;
  ChecksOutcome outcome{[&](const std::string& e) { seen.push_back("failed:" + e); },
                        [&](const std::string& s) { seen.push_back("passed:" + s); },
                        [&] { seen.push_back("published"); }};
  CapturedRunRequest ok;
  ok.command = constant_shell_command("echo fine");
  ok.working_directory = "/";
  ok.limit_ms = 5000;
  run_workspace_checks_worker(ok, outcome);
  CapturedRunRequest slow = ok;
  slow.command = constant_shell_command("sleep 5");
  slow.limit_ms = 0;  // a limit of 0 times out at once
  run_workspace_checks_worker(slow, outcome);
  EXPECT_EQ(seen, (std::vector<std::string>{"passed:fine", "published", "failed:Process timed out after 0ms",
                                            "published"}));
}
