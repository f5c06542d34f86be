// A CLI's failure as a headline: its own lines, no stack frames, the last
// twenty at most.

#include "process/failure_headline.hpp"

#include <gtest/gtest.h>

#include <string>

using quarrow::process::cli_failure_headline;

TEST(FailureHeadline, KeepsTheCliWordsWithoutStackFramesAndOnlyTheLastLines) {
  const struct {
    const char* name;
    std::string text;
    std::string headline;
  } cases[] = {
      {"one line", "codex CLI not found", "codex CLI not found"},
      {"a V8 trace",
       "\nError: 429 Too Many Requests\n    at GeminiClient.send (file:///x/client.js:10:5)\n"
       "    at async main (file:///x/index.js:3:1)\n\n",
       "Error: 429 Too Many Requests"},
      {"a Python trace",
       "Traceback (most recent call last):\r\n  File \"x.py\", line 3, in <module>\r\n    run()\r\n"
       "RuntimeError: boom\r\n",
       "Traceback (most recent call last):\n    run()\nRuntimeError: boom"},
      {"indented words that are no frames", "usage:\n  at least one prompt\n   atlas",
       "usage:\n  at least one prompt\n   atlas"},
      {"blank", " \n\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cli_failure_headline(c.text), c.headline) << c.name;

  std::string long_text;
  for (int i = 1; i <= 30; ++i) long_text += "line " + std::to_string(i) + "\n";
  const std::string headline = cli_failure_headline(long_text);
  EXPECT_EQ(headline.rfind("line 11\n", 0), 0u) << headline;
  EXPECT_EQ(headline.substr(headline.size() - 7), "line 30");
}
