// The Codex "/goal" prompt language, as send_chat_message reads it.

#include "turns/codex_goal_command.hpp"

#include <gtest/gtest.h>

namespace quarrow::turns {
namespace {

using Kind = CodexGoalCommand::Kind;

// Feeds prompts to parse_codex_goal_command and compares the outcome, which takes one of three
// forms: a command, a success without a value for a prompt that is no goal command, or an error
// with a message for the user. The helper builds the expected command for prompts that set an
// objective, with or without a token budget.
CodexGoalCommand objective(std::string text, std::optional<std::int64_t> budget = std::nullopt) {
  return {Kind::SetObjective, std::move(text), budget, ""};
}

TEST(CodexGoalCommands, ReadTheCommandWordsAndBudgets) {
  // Command words match in any case, but only when they stand alone: "pause now" is an objective.
  // In budgets k, m and b multiply, so 1.5m is 1500000; underscores and commas are dropped; and
  // 1e30 is held at the largest 64-bit value.
  const struct {
    const char* prompt;
    CodexGoalCommand expected;
  } cases[] = {
      {"  /goal \t ", {Kind::Show, "", std::nullopt, ""}},
      {"/goal", {Kind::Show, "", std::nullopt, ""}},
      {"/goal Clear", {Kind::Clear, "", std::nullopt, ""}},
      {"/goal RESUME", {Kind::SetStatus, "", std::nullopt, "active"}},
      {"/goal pause", {Kind::SetStatus, "", std::nullopt, "paused"}},
      {"/goal pause now", objective("pause now")},
      {"/goal\u3000ship it", objective("ship it")},  // ideographic space
      {"/goal --tokens 50k Ship the fix", objective("Ship the fix", 50000)},
      {"/goal --tokens=1.5m Ship", objective("Ship", 1500000)},
      {"/goal --tokens 1_000,000 Ship", objective("Ship", 1000000)},
      {"/goal --tokens 2B x", objective("x", 2000000000)},
      {"/goal --tokens 0.4 x", objective("x", 0)},
      {"/goal --tokens 1e30 x", objective("x", 9223372036854775807)},
  };
  for (const auto& c : cases) {
    auto parsed = parse_codex_goal_command(c.prompt);
    ASSERT_TRUE(parsed.ok()) << c.prompt << ": " << parsed.error();
    // Success alone would also fit an ordinary prompt, so the value has to be there before it is
    // read.
    ASSERT_TRUE(parsed->has_value()) << c.prompt;
    EXPECT_EQ(**parsed, c.expected) << c.prompt;
  }
}

// The word must be exactly "/goal" in lower case, at the start and ended by white space or the
// prompt's end. Anything else is left as an ordinary prompt and is not an error.
TEST(CodexGoalCommands, OrdinaryPromptsAreNoCommands) {
  for (const char* prompt : {"/goals", "/goalx y", "/GOAL x", "goal x", "please /goal x"}) {
    auto parsed = parse_codex_goal_command(prompt);
    ASSERT_TRUE(parsed.ok()) << prompt;
    EXPECT_FALSE(parsed->has_value()) << prompt;
  }
}

TEST(CodexGoalCommands, RefuseBadBudgets) {
  // The budget is the text up to the next white space. So "50k" alone leaves no objective, a space
  // right after "=" means no budget, and ",_," is empty once its separators are gone. In
  // "--tokensfoo" the rest of the word, "foo", is read as the budget.
  const std::pair<const char*, const char*> cases[] = {
      {"/goal --tokens", "Missing token budget after /goal --tokens."},
      {"/goal --tokens= 50k Ship", "Missing token budget after /goal --tokens."},
      {"/goal --tokens 50k", "Goal objective must not be empty."},
      {"/goal --tokens ,_, x", "Token budget cannot be empty."},
      {"/goal --tokens abc x", "Invalid token budget 'abc'."},
      {"/goal --tokens 0 x", "Invalid token budget '0'."},
      {"/goal --tokens -5 x", "Invalid token budget '-5'."},
      {"/goal --tokens k x", "Invalid token budget 'k'."},
      {"/goal --tokens inf x", "Invalid token budget 'inf'."},
      {"/goal --tokens 0x10 x", "Invalid token budget '0x10'."},
      {"/goal --tokensfoo bar", "Invalid token budget 'foo'."},
  };
  for (const auto& [prompt, error] : cases) {
    auto parsed = parse_codex_goal_command(prompt);
    ASSERT_FALSE(parsed.ok()) << prompt;
    EXPECT_EQ(parsed.error(), error) << prompt;
  }
}

}  // namespace
}  // namespace quarrow::turns
