#include "process/input_run.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "console_test_support.hpp"

using namespace quarrow::process;
using namespace std::chrono_literals;

TEST(InputRun, TheLimitHoldsWhileAGrandchildKeepsThePipeOpen) {
  using quarrow::test::process_running;
  const std::string left = quarrow::test::marked_sleep(1);
  // The child reads its input, leaves a grandchild holding standard output
  // and ends at once.
  auto spec = constant_shell_command("read line; echo \"got $line\"; (" + left + " &)");
  const auto start = std::chrono::steady_clock::now();
  auto out = run_with_input(spec, "prompt\n", 800ms);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_TRUE(out->timed_out);
  EXPECT_EQ(out->stdout_bytes, "got prompt\n");
  EXPECT_FALSE(process_running(left));
}
