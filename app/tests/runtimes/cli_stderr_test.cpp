// What of a CLI's standard error a failed turn shows.

#include "runtimes/internal/cli_stderr.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/scoped_env.hpp"

namespace quarrow::runtimes {
namespace {

TEST(CliStderrTail, KeepsTheLastLinesWithoutThePromptOrCredentials) {
  quarrow_test::ScopedEnv key("FAKE_PROVIDER_API_KEY", std::string("k3y-from-the-environment"));
  struct Case {
    const char* name;
    std::string stderr_text;
    std::string prompt;
    std::string tail;
  };
  const Case cases[] = {
      {"trimmed, blank lines at the end dropped", "\n  first\nsecond  \n\n\n", "", "first\nsecond"},
      {"the prompt's lines, wherever they stand",
       "OpenAI Codex\nuser\nSummarize the task.\n  Line two of it\nERROR: bad model\n",
       "Summarize the task.\nLine two of it\n", "OpenAI Codex\nuser\nERROR: bad model"},
      {"keys and tokens",
       "key sk-ant-api03-abcdefghijklmnop, Authorization: Bearer abc.def.ghi-jkl\n"
       "api_key=\"hunter22\" url https://me:pw@example.com/x\n"
       "env k3y-from-the-environment",
       "",
       "key [redacted], Authorization: Bearer [redacted]\napi_key=\"[redacted]\" url "
       "https://[redacted]@example.com/x\nenv [redacted]"},
      {"a Node error, its frames and properties folded",
       "Error: 401 Unauthorized\n    at send (file:///cli/bundle.js:1:2) {\n  status: 401,\n  headers: "
       "{}\n}\n",
       "", "Error: 401 Unauthorized"},
      {"invalid UTF-8 becomes U+FFFD", "bad \xff byte\n", "", "bad \xEF\xBF\xBD byte"},
  };
  for (const auto& c : cases) EXPECT_EQ(cli_stderr_tail(c.stderr_text, c.prompt), c.tail) << c.name;
}

TEST(CliStderrTail, StaysWithinItsBoundFromTheEnd) {
  std::string many;
  for (int i = 0; i < 400; ++i) many += "line " + std::to_string(i) + "\n";
  const std::string tail = cli_stderr_tail(many, "");
  EXPECT_LE(tail.size(), kStderrTailBytes);
  EXPECT_TRUE(tail.ends_with("line 399")) << tail;
  EXPECT_TRUE(tail.starts_with("line ")) << "whole lines only";

  // One long last line keeps its end, cut on a character boundary.
  const std::string wide(3000, 'x');
  const std::string cut = cli_stderr_tail("start\n" + std::string("\xC3\xA9") + wide + "\xC3\xA9", "", 5);
  EXPECT_EQ(cut, "xxx\xC3\xA9");

  EXPECT_EQ(with_cli_stderr("Failed", " \n", "p"), "Failed");
  EXPECT_EQ(with_cli_stderr("Failed", "p\nwhy\n", "p"), "Failed\n\nstderr:\nwhy");

  // A failure shows the CLI's last twenty lines of its own words, no stack frames.
  std::string traced;
  for (int i = 0; i < 30; ++i)
    traced += "Attempt " + std::to_string(i) +
              " failed: 500\n    at retry (file:///cli/bundle.js:1:" + std::to_string(i) + ")\n";
  const std::string shown = with_cli_stderr("Failed", traced, "");
  EXPECT_EQ(shown.find(" at "), std::string::npos) << shown;
  EXPECT_TRUE(shown.starts_with("Failed\n\nstderr:\nAttempt 10 failed: 500\n")) << shown;
  EXPECT_TRUE(shown.ends_with("Attempt 29 failed: 500")) << shown;
}

}  // namespace
}  // namespace quarrow::runtimes
