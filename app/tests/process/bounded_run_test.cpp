// Runs to completion against their bounds: a deadline, an idle limit with its
// cancel, and the cap on what is kept. Past any of them the whole tree ends
// and the run says which bound it met, in the words the user sees.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>

#include "console_test_support.hpp"
#include "process/child_process.hpp"
#include "process/streamed_run.hpp"
#include "support/time_bound.hpp"
#include "support/wait.hpp"

namespace quarrow::process {
namespace {

using quarrow_test::half_of;
using namespace std::chrono_literals;
using quarrow::test::group_alive;

enum class Met { Nothing, Time, Output, Cancel };

// The leader prints its id first, so the test can look for its group after.
pid_t leader_of(const std::string& out) {
  return static_cast<pid_t>(std::stol(out.substr(0, out.find('\n'))));
}

TEST(BoundedRun, EachBoundEndsTheWholeTreeAndSaysWhich) {
  struct Case {
    const char* name;
    const char* script;
    std::function<RunBounds(std::stop_token)> bounds;
    Met met;
    const char* text;
    // Under half of what the run would take if the bound did not end it.
    std::chrono::milliseconds within;
  };
  const Case cases[] = {
      {"a grandchild holding the pipe past the deadline", "echo $$; sleep 30 & sleep 30",
       [](std::stop_token) { return RunBounds(Deadline{700ms}, OutputCap{1 << 20}); }, Met::Time,
       "sh did not answer within 1 s.", half_of(30s)},
      {"output past the cap", "echo $$; exec yes",
       [](std::stop_token) { return RunBounds(Deadline{60s}, OutputCap{1 << 20}); }, Met::Output,
       "sh's output was cut at 1 MB.", half_of(60s)},
      {"standard error counts too", "echo $$; yes >&2",
       [](std::stop_token) { return RunBounds(Deadline{60s}, OutputCap{1 << 20}); }, Met::Output,
       "sh's output was cut at 1 MB.", half_of(60s)},
      {"silence past the idle limit", "echo $$; sleep 30",
       [](std::stop_token cancel) { return RunBounds(IdleLimit{600ms}, OutputCap{1 << 20}, cancel); },
       Met::Time, "sh did not answer within 1 s.", half_of(30s)},
      {"steady output outlasts the idle limit",
       "echo $$; for i in 1 2 3 4 5 6 7 8; do sleep 0.2; echo tick; done",
       [](std::stop_token cancel) { return RunBounds(IdleLimit{3s}, OutputCap{1 << 20}, cancel); },
       Met::Nothing, nullptr, quarrow_test::kVerdictWait},
      {"the caller's cancel", "echo $$; sleep 30",
       [](std::stop_token cancel) { return RunBounds(IdleLimit{60s}, OutputCap{1 << 20}, cancel); },
       Met::Cancel, "sh was cancelled.", half_of(30s)},
  };
  for (const auto& c : cases) {
    std::stop_source cancel;
    const RunBounds bounds = c.bounds(cancel.get_token());
    std::jthread canceller;
    if (c.met == Met::Cancel) {
      canceller = std::jthread([&cancel](std::stop_token) {
        std::this_thread::sleep_for(300ms);
        cancel.request_stop();
      });
    }
    const auto start = std::chrono::steady_clock::now();
    auto out = run_to_completion(constant_shell_command(c.script), bounds);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(out.ok()) << c.name << ": " << out.error();
    EXPECT_LT(took, c.within) << c.name;
    EXPECT_EQ(out->timed_out, c.met == Met::Time) << c.name;
    EXPECT_EQ(out->output_cut, c.met == Met::Output) << c.name;
    EXPECT_EQ(out->cancelled, c.met == Met::Cancel) << c.name;
    EXPECT_EQ(bound_failure_text("sh", bounds, *out).value_or(""), c.text ? c.text : "") << c.name;
    EXPECT_LE(out->stdout_bytes.size(), bounds.cap()) << c.name;
    EXPECT_LE(out->stderr_bytes.size(), bounds.cap()) << c.name;
    if (c.met == Met::Nothing) EXPECT_EQ(out->exit_code, 0) << c.name;
    const pid_t leader = leader_of(out->stdout_bytes);
    EXPECT_TRUE(quarrow_test::wait_until([&] { return !group_alive(leader); })) << c.name << ": tree left";
  }
}

// Output handed on as it comes counts against the cap: nothing past it is
// handed on, however fast the program writes.
TEST(BoundedRun, StreamedOutputStopsAtTheCap) {
  std::size_t handed = 0;
  const RunBounds bounds(Deadline{60s}, OutputCap{256 << 10});
  auto out = run_streaming_stdout(constant_shell_command("exec yes"), bounds,
                                  [&](std::string_view piece) { handed += piece.size(); });
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_TRUE(out->output_cut);
  EXPECT_EQ(handed, bounds.cap());
}

// A cancel asked before the start starts nothing.
TEST(BoundedRun, CancelledBeforeTheStartRunsNothing) {
  std::stop_source cancel;
  cancel.request_stop();
  const std::string marker = ::testing::TempDir() + "quarrow-bounded-started";
  std::remove(marker.c_str());
  auto out = run_to_completion(constant_shell_command("touch '" + marker + "'"),
                               RunBounds(IdleLimit{60s}, OutputCap{1024}, cancel.get_token()));
  ASSERT_TRUE(out.ok());
  EXPECT_TRUE(out->cancelled);
  EXPECT_NE(::access(marker.c_str(), F_OK), 0) << "the program ran";
}

}  // namespace
}  // namespace quarrow::process
