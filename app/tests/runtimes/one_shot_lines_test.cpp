// The one-shot argument lists: the mode rule of every CLI, the overrides each
// one reads, the prompt as one argument or on standard input.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtimes/one_shot_lines.hpp"

namespace quarrow::runtimes {
namespace {

using Args = std::vector<std::string>;

// Checks the exact argument lists that build_cli_exec_args and build_silent_cli_args make from a
// CLI id, the write flag and the session's overrides. session() builds those overrides; its maps
// are keyed by CLI id, so a row can also set another CLI's model and show that it is ignored. The
// tables compare whole lists, so the order of arguments counts too. The first builder puts the
// prompt in the list, the second leaves it to standard input.
core::AcpSession session(std::map<std::string, std::string> modes = {},
                         std::map<std::string, std::string> models = {},
                         std::optional<std::string> effort = std::nullopt, bool plan = false) {
  core::AcpSession s;
  s.permission_mode = std::move(modes);
  s.model = std::move(models);
  s.effort_level = std::move(effort);
  s.plan_mode = plan;
  s.fast_mode = true;  // never read
  return s;
}

// Both tables use this type; in the one for standard input the lists hold no prompt.
struct LineCase {
  const char* name;
  std::string cli;
  bool write;
  core::AcpSession overrides;
  Args args;  // with the prompt "P"
};

TEST(OneShotLines, PromptAsOneArgument) {
  // Without an override the write flag decides: workspace-write or read-only for Codex, auto_edit
  // or plan for Gemini, acceptEdits for a writing Claude. An override under the CLI's own id
  // replaces that. Plan mode beats the override for Claude and changes nothing for Codex. Effort
  // appears in Claude's list alone, and the model name "default" adds no flag.
  const LineCase cases[] = {
      {"codex read-only",
       "codex",
       false,
       session(),
       {"--ask-for-approval", "never", "exec", "--skip-git-repo-check", "--sandbox", "read-only", "--color",
        "never", "P"}},
      {"codex writes in plan mode, with its model",
       "codex",
       true,
       session({}, {{"codex", "gpt-x"}, {"claude", "opus"}}, "high", true),
       {"--ask-for-approval", "never", "exec", "--skip-git-repo-check", "--sandbox", "workspace-write",
        "--color", "never", "--model", "gpt-x", "P"}},
      {"codex override",
       "codex",
       true,
       session({{"codex", "danger-full-access"}}),
       {"--ask-for-approval", "never", "exec", "--skip-git-repo-check", "--sandbox", "danger-full-access",
        "--color", "never", "P"}},
      {"claude plan mode beats the override",
       "claude",
       true,
       session({{"claude", "bypassPermissions"}}, {}, {}, true),
       {"-p", "P", "--output-format", "text", "--permission-mode", "plan"}},
      {"claude writes",
       "claude",
       true,
       session(),
       {"-p", "P", "--output-format", "text", "--permission-mode", "acceptEdits"}},
      {"claude override, model and effort last",
       "claude",
       true,
       session({{"claude", "bypassPermissions"}}, {{"claude", "opus"}}, "low"),
       {"-p", "P", "--output-format", "text", "--permission-mode", "bypassPermissions", "--model", "opus",
        "--effort", "low"}},
      {"the model picker's default sends no model",
       "gemini",
       true,
       session({}, {{"gemini", "default"}}),
       {"-p", "P", "--output-format", "text", "--approval-mode", "auto_edit"}},
      {"gemini read-only ignores effort",
       "gemini",
       false,
       session({}, {{"codex", "gpt-x"}}, "max"),
       {"-p", "P", "--output-format", "text", "--approval-mode", "plan"}},
      {"gemini writes with its model",
       "gemini",
       true,
       session({}, {{"gemini", "flash"}}),
       {"-p", "P", "--output-format", "text", "--approval-mode", "auto_edit", "-m", "flash"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto line = build_cli_exec_args(c.cli, "/bin/cli", "P", c.write, c.overrides);
    ASSERT_TRUE(line.ok()) << line.error();
    EXPECT_EQ(line->program, "/bin/cli");
    EXPECT_EQ(line->args, c.args);
    // The prompt is already an argument, so the CLI gets nothing to read.
    EXPECT_EQ(line->stdin_mode, process::Stdio::Null);
  }
}

TEST(OneShotLines, PromptKeepsItsQuotesAndLinesAndMayBeEmpty) {
  for (const std::string& prompt : {std::string("It's \"done\"\nnext; rm -rf $HOME"), std::string()}) {
    auto line = build_cli_exec_args("codex", "codex", prompt, false, {});
    ASSERT_TRUE(line.ok());
    EXPECT_EQ(line->args.back(), prompt);
    // Eight fixed arguments of a read-only Codex run plus the prompt. The count shows that a
    // prompt with quotes and a line break is not split, and that an empty one still takes its
    // place.
    EXPECT_EQ(line->args.size(), 9u);
  }
}

TEST(OneShotLines, PromptOnStandardInput) {
  // Codex gets "-" as its last argument, which makes it read standard input, and its model goes
  // before the output file. Claude's -p stands without a prompt, and Gemini's list has no -p at
  // all.
  const LineCase cases[] = {
      {"codex",
       "codex",
       false,
       session(),
       {"--ask-for-approval", "never", "exec", "--skip-git-repo-check", "--sandbox", "read-only", "--color",
        "never", "--ephemeral", "--output-last-message", "/tmp/last.txt", "-"}},
      {"codex with a model",
       "codex",
       false,
       session({}, {{"codex", "gpt-x"}}),
       {"--ask-for-approval", "never", "exec", "--skip-git-repo-check", "--sandbox", "read-only", "--color",
        "never", "--ephemeral", "--model", "gpt-x", "--output-last-message", "/tmp/last.txt", "-"}},
      {"claude",
       "claude",
       false,
       session({}, {{"claude", "opus"}}, "low", true),
       {"-p", "--no-session-persistence", "--output-format", "text", "--permission-mode", "plan", "--model",
        "opus", "--effort", "low"}},
      {"gemini", "gemini", false, session(), {"--output-format", "text", "--approval-mode", "plan"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The file path is passed for each CLI, but only Codex's list contains it.
    auto args = build_silent_cli_args(c.cli, c.write, c.overrides, "/tmp/last.txt");
    ASSERT_TRUE(args.ok()) << args.error();
    EXPECT_EQ(*args, c.args);
  }
}

TEST(OneShotLines, OnlyTheThreeIdsExactly) {
  // The match is exact: other case, a space on either side, the empty id and an unlisted name must
  // all be refused, by both builders and with the same text.
  for (const std::string id : {"Codex", " claude", "gemini ", "", "openai"}) {
    SCOPED_TRACE(id);
    auto line = build_cli_exec_args(id, "x", "P", false, {});
    ASSERT_FALSE(line.ok());
    EXPECT_EQ(line.error(), "Unknown agent");
    auto args = build_silent_cli_args(id, false, {}, "/tmp/last.txt");
    ASSERT_FALSE(args.ok());
    EXPECT_EQ(args.error(), "Unknown agent");
  }
}

}  // namespace
}  // namespace quarrow::runtimes
