/*
 * Checks how option values are read out of a CLI's help text, and how such values or built-in
 * lists become the options offered for a CLI. Help excerpts and short made-up texts go through
 * parse_help_option_values, which yields an ordered list or no value at all. The later tests hand
 * value lists straight to the option builders, so a parser failure does not hide a builder
 * failure. The tests share constant texts and a small list helper but no changing state, so their
 * order does not matter.
 */
#include "catalog/capability_options.hpp"

#include <gtest/gtest.h>

namespace quarrow::catalog {
namespace {

using Values = std::optional<std::vector<std::string>>;

// Excerpts of the real help texts (codex-cli 0.177.3 `exec --help`, claude
// 2.1.348 and gemini 0.61.0 `--help`), spacing kept.
constexpr const char* kCodexExecHelp = R"(  -p, --profile <CONFIG_PROFILE_V2>
          Layer $CODEX_HOME/<name>.config.toml on top of the base user config

  -s, --sandbox <SANDBOX_MODE>
          Select the sandbox policy to use when executing model-generated shell commands
          
          [possible values: read-only, workspace-write, danger-full-access]

      --approve-for-me
          Route approval requests through automatic review using the workspace-write sandbox
)";

// The neighbours matter as much as the tested flags: another parenthesis with commas follows a few
// lines below --effort, so the parser has to stop at the first list that fits instead of taking
// the last one in reach.
constexpr const char* kClaudeHelp = R"(  --disallowedTools, --disallowed-tools <tools...>
      Comma or space-separated list of tool names to deny (e.g. "Bash(git *)
      Edit")
  --effort <level>                      Effort level for the current session
                                        (low, medium, high, xhigh, max)
  --environment <environment_id>        Create a new cloud session that runs on
                                        the given self-hosted environment
                                        "text" (default), "json" (single
                                        result), or "stream-json" (realtime
                                        streaming) (choices: "text", "json",
                                        "stream-json")
  --permission-mode <mode>              Permission mode to use for the session
                                        (choices: "acceptEdits", "auto",
                                        "bypassPermissions", "manual",
                                        "dontAsk", "plan")
  --permission-prompts <target>         Who answers permission prompts with
                                        --print: "host" (the SDK host or
                                        --permission-prompt-tool) or "none"
)";

// The --approval-mode line holds parentheses and a [string] bracket ahead of its [choices: ...]
// list. It therefore checks that a bracket counts by its opening words and that a bracket list
// wins over a parenthesis on the same line.
constexpr const char* kGeminiHelp =
    R"(  -y, --yolo                      Automatically accept all actions (aka YOLO mode, see https://www.youtube.com/watch?v=xvFZjo5PgG0 for more details)?  [boolean] [default: false]
      --approval-mode             Set the approval mode: default (prompt for approval), auto_edit (auto-approve edit tools), yolo (auto-approve all tools), plan (read-only mode)  [string] [choices: "default", "auto_edit", "yolo", "plan"]
      --policy                    Additional policy files or directories to load (comma-separated or multiple --policy)  [array]
)";

// The parser's result is optional, and comparing it with this plain list fails when it holds
// nothing, so callers need no separate check that a list was found.
std::vector<std::string> v(std::initializer_list<const char*> values) {
  return {values.begin(), values.end()};
}

TEST(HelpOptionValues, TheRealClisHelpTexts) {
  // The list stands three lines below the flag, after a description and a blank line, so a blank
  // line must not end the search.
  EXPECT_EQ(parse_help_option_values(kCodexExecHelp, "--sandbox"),
            v({"read-only", "workspace-write", "danger-full-access"}));
  EXPECT_EQ(parse_help_option_values(kGeminiHelp, "--approval-mode"),
            v({"default", "auto_edit", "yolo", "plan"}));
  EXPECT_EQ(parse_help_option_values(kClaudeHelp, "--effort"), v({"low", "medium", "high", "xhigh", "max"}));
  // Wrapped over three lines, read as one list.
  EXPECT_EQ(parse_help_option_values(kClaudeHelp, "--permission-mode"),
            v({"acceptEdits", "auto", "bypassPermissions", "manual", "dontAsk", "plan"}));
}

// Each row pins one rule. The search covers the flag's own line and the seven below it: with six
// filler lines the list is on the seventh line below and is found, with seven fillers it is on the
// eighth and the result is empty. Bracket lists come first, and one that is not closed gives way
// to a later parenthesis with a comma.
TEST(HelpOptionValues, FormsAndTheirLimits) {
  struct Case {
    const char* what;
    std::string help;
    const char* flag;
    Values want;
  } cases[] = {
      {"bracket list", "--mode <m>  Mode [possible values: a, b, c]", "--mode", v({"a", "b", "c"})},
      {"choices in double quotes", "--mode [choices: \"x\", \"y\"]", "--mode", v({"x", "y"})},
      {"choices in single quotes, empty pieces dropped", "--mode [choices: 'x', ,'y',]", "--mode",
       v({"x", "y"})},
      {"no closing bracket anywhere: the parenthesis", "--mode [possible values: a, b\n  (one, two)",
       "--mode", v({"one", "two"})},
      {"Possible values list", "--mode <m>\n  Possible values:\n  - fast: quick\n  - slow\n  -\n", "--mode",
       v({"fast", "slow"})},
      {"parenthesis with choices:", "--mode <m> (choices: left, right)", "--mode", v({"left", "right"})},
      {"a parenthesis without a comma is skipped", "--mode <m> (default: a)\n   (p, q)", "--mode",
       v({"p", "q"})},
      {"only the first parenthesis of a line", "--mode (x) (a, b)", "--mode", std::nullopt},
      {"seven lines below is seen", "--mode <m>\n1\n2\n3\n4\n5\n6\n[possible values: a, b]", "--mode",
       v({"a", "b"})},
      {"eight lines below is not", "--mode <m>\n1\n2\n3\n4\n5\n6\n7\n[possible values: a, b]", "--mode",
       std::nullopt},
      {"a wrapped parenthesis ends with the window", "--mode <m>\n(a,\n1\n2\n3\n4\n5\n6\nb)", "--mode",
       std::nullopt},
      {"carriage returns", "--mode\r\n(a, b)\r\n", "--mode", v({"a", "b"})},
      {"the flag inside another option's text starts the window",
       "--other  like --mode but louder\n  [choices: loud, louder]\n--mode [choices: a, b]", "--mode",
       v({"loud", "louder"})},
      {"the flag is missing", "--other [possible values: a, b]", "--mode", std::nullopt},
      {"only empty values", "--mode [choices: \"\", '']", "--mode", std::nullopt},
      {"the flag's case matters", "--MODE [choices: a, b]", "--mode", std::nullopt},
  };
  // A non-fatal check lets the remaining rows run after a mismatch, and the row's text tells which
  // one failed.
  for (const auto& c : cases) EXPECT_EQ(parse_help_option_values(c.help, c.flag), c.want) << c.what;
}

TEST(CapabilityOptions, RuntimeOptionsAndTheirDescriptions) {
  const auto claude = build_runtime_options("claude", "permissions", {"plan", "plan", "manual"});
  // The repeated "plan" collapses into one option in first-seen order. "manual" has no known
  // description but is kept, so a value new to a CLI can still be offered.
  EXPECT_EQ(claude, (std::vector{make_capability_option("plan", "Read-only planning mode", "runtime"),
                                 make_capability_option("manual", std::nullopt, "runtime")}));
  // Descriptions depend on the CLI, the kind of option and the value together: "plan" reads
  // differently for Claude and Gemini, and "max" has a text for Codex but none for Gemini.
  EXPECT_EQ(build_runtime_options("gemini", "permissions", {"plan"})[0].description, "Read-only plan mode");
  EXPECT_EQ(build_runtime_options("codex", "effort", {"max"})[0].description, "Maximum reasoning effort");
  EXPECT_EQ(build_runtime_options("gemini", "effort", {"max"})[0].description, std::nullopt);
  EXPECT_EQ(build_runtime_options("claude", "models", {"plan"})[0].description, std::nullopt);
  // Not trimmed here.
  EXPECT_EQ(build_runtime_options("codex", "permissions", {" read-only"})[0].description, std::nullopt);

  // The set is filled beforehand to show that its values are skipped too. Of the five candidates,
  // " sonnet " is trimmed and added, the second "sonnet" is a duplicate, the blank one is empty
  // after trimming, "default" is already in the set and the last holds no value, which leaves one
  // option.
  std::vector<AcpCapabilityOption> options;
  std::set<std::string> seen{"default"};
  for (const std::optional<std::string>& candidate :
       {std::optional<std::string>(" sonnet "), std::optional<std::string>("sonnet"),
        std::optional<std::string>("  "), std::optional<std::string>("default"),
        std::optional<std::string>()})
    push_runtime_option(options, seen, candidate, "d");
  EXPECT_EQ(options, (std::vector{make_capability_option("sonnet", "d", "runtime")}));
  EXPECT_EQ(records::to_json_compact(make_fallback_option("x", "y")),
            R"({"value":"x","label":"x","description":"y","source":"fallback"})");
}

TEST(CapabilityOptions, CuratedLists) {
  // Joins the values into one string so that a single comparison covers content, order and source.
  // An option whose source is not "fallback" gets a question mark, and each value ends in a space,
  // hence the trailing space in the expected texts.
  auto values = [](const std::vector<AcpCapabilityOption>& options) {
    std::string out;
    for (const auto& o : options) out += o.value + (o.source == "fallback" ? " " : "? ");
    return out;
  };
  EXPECT_EQ(values(fallback_model_options("codex")), "default gpt-5.3-codex gpt-5.4 gpt-5.2-codex gpt-5.2 ");
  EXPECT_EQ(values(fallback_model_options("claude")), "default sonnet opus ");
  EXPECT_EQ(values(fallback_model_options("gemini")),
            "default gemini-3.1-pro-preview gemini-3-flash-preview gemini-2.5-pro gemini-2.5-flash "
            "gemini-2.5-flash-lite ");
  // Ids are compared with their case, so "Codex" is an unknown CLI here. Unknown ids still get
  // "default" as a model, while their permission list is empty.
  EXPECT_EQ(values(fallback_model_options("Codex")), "default ");
  EXPECT_EQ(values(fallback_permission_options("claude")),
            "acceptEdits bypassPermissions default dontAsk plan auto ");
  EXPECT_EQ(values(fallback_permission_options("other")), "");
  EXPECT_EQ(values(fallback_effort_options()), "low medium high max ");
}

}  // namespace
}  // namespace quarrow::catalog
