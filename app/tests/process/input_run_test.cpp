#include "process/input_run.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "console_test_support.hpp"
#include "support/time_bound.hpp"

using namespace quarrow::process;
using namespace std::chrono_literals;

// What the child left holding its output ends with it: the run is over when
// the child is, long before its limit.
TEST(InputRun, AGrandchildKeepingThePipeOpenEndsWithTheChild) {
  using quarrow::test::process_running;
  const std::string left = quarrow::test::marked_sleep(1);
  // The child reads its input, leaves a grandchild holding standard output
  // and ends at once.
  auto spec = constant_shell_command("read line; echo \"got $line\"; (" + left + " &)");
  const auto start = std::chrono::steady_clock::now();
  constexpr auto kLimit = 30s;
  auto out = run_with_input(spec, "prompt\n", kLimit, {}, KeptOutput{1 << 20, 1 << 20});
  EXPECT_LT(std::chrono::steady_clock::now() - start, quarrow_test::half_of(kLimit));
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_FALSE(out->timed_out);
  EXPECT_EQ(out->stdout_bytes, "got prompt\n");
  EXPECT_TRUE(quarrow_test::wait_until([&] { return !process_running(left); }));
}

// What the child left outside its group and pipes (its own session, no
// output held) is found by its mark alone, and ends with the child too,
// though the run let its handle go before the watch came to it.
TEST(InputRun, WhatTheChildLeftInItsOwnSessionEndsWithTheChild) {
  using quarrow::test::process_running;
  const std::string left = quarrow::test::marked_sleep(2);
  auto spec = constant_shell_command("setsid " + left + " </dev/null >/dev/null 2>&1 & sleep 0.2");
  auto out = run_with_input(spec, "", 30s, {}, KeptOutput{1 << 20, 1 << 20});
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(out->exit_code, 0);
  EXPECT_TRUE(quarrow_test::wait_until([&] { return !process_running(left); }));
}

// Kept output: the start of standard output, said to be cut, and the end of
// standard error, however much the child wrote.
TEST(InputRun, KeepsTheBoundedOutputs) {
  auto spec = constant_shell_command(
      "cat >/dev/null; yes out | head -c 1000000; yes err | head -c 1000000 >&2; echo 'last words' >&2");
  auto out = run_with_input(spec, "in", 30s, {}, KeptOutput{100, 50});
  ASSERT_TRUE(out.ok()) << out.error();
  std::string head;
  while (head.size() < 100) head += "out\n";
  head.resize(100);
  EXPECT_EQ(out->stdout_bytes, head);
  EXPECT_TRUE(out->stdout_cut);
  EXPECT_EQ(out->stderr_bytes.size(), 50u);
  EXPECT_TRUE(out->stderr_bytes.ends_with("err\nerr\nlast words\n")) << out->stderr_bytes;

  auto whole = run_with_input(constant_shell_command("cat"), "in", 30s, {}, KeptOutput{1 << 20, 1 << 20});
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(whole->stdout_bytes, "in");
  EXPECT_FALSE(whole->stdout_cut);
}
