// The mode vocabularies and the shared text rules: trims, titles, workflow
// names and the cron-expression check.

#include <gtest/gtest.h>

#include "automation/internal/vocabularies.hpp"
#include "automation/text_rules.hpp"
#include "automation_test_support.hpp"

namespace {

namespace qa = quarrow::automation;

// Checks the rules that turn loosely typed words and texts into stored values. Mode words are
// trimmed, lowered and matched against the vocabulary of their own field, with a default for
// anything unknown; free text is trimmed, defaulted or shortened. Cron expressions differ in that
// bad input is an error instead of a fallback.
TEST(Vocabularies, TrimLowerAndFallBack) {
  // Each row gives a function, its input and the expected word. The same word can fare differently
  // by field: "auto" is no node mode and becomes "inherit", while "inherit" is no top-level
  // permission profile and becomes "standard". Inner spaces are not removed, so "clau de" is
  // unknown. The ideographic space U+3000 is trimmed like a tab.
  quarrow_test::check_words({
      {qa::normalize_execution_mode, " Claude ", "claude"},
      {qa::normalize_execution_mode, "CODEX", "codex"},
      {qa::normalize_execution_mode, "gemini", "gemini"},
      {qa::normalize_execution_mode, "AUTO", "auto"},
      {qa::normalize_execution_mode, "gpt", "auto"},
      {qa::normalize_execution_mode, "", "auto"},
      {qa::normalize_execution_mode, "clau de", "auto"},
      {qa::normalize_node_execution_mode, "auto", "inherit"},
      {qa::normalize_node_execution_mode, "\xe3\x80\x80Gemini\t", "gemini"},
      {qa::normalize_node_execution_mode, "", "inherit"},
      {qa::normalize_node_permission_profile, "STANDARD", "standard"},
      {qa::normalize_node_permission_profile, "Read-Only", "read-only"},
      {qa::normalize_node_permission_profile, "", "inherit"},
      {qa::normalize_permission_profile, "Full-Access", "full-access"},
      {qa::normalize_permission_profile, "full access", "standard"},
      {qa::normalize_permission_profile, " read-only ", "read-only"},
      {qa::normalize_permission_profile, "inherit", "standard"},
      {qa::normalize_context_strategy, "Session-Pool", "session-pool"},
      {qa::normalize_context_strategy, "kernel-only", "kernel-only"},
      {qa::normalize_context_strategy, "resume", "resume-per-cli"},
      // Only A-Z are lowered: a Turkish dotted capital I never matches.
      {qa::normalize_execution_mode, "GEM\xc4\xb0NI", "auto"},
  });

  // The first four defaults are the same words that the table's fallbacks give, so the two must
  // change together.
  EXPECT_EQ(qa::default_execution_mode_auto(), "auto");
  EXPECT_EQ(qa::default_permission_profile_standard(), "standard");
  EXPECT_EQ(qa::default_node_mode_inherit(), "inherit");
  EXPECT_EQ(qa::default_context_strategy_resume_per_cli(), "resume-per-cli");
  EXPECT_EQ(qa::default_parameter_kind_string(), "string");
}

TEST(TextRules, TrimsAndDefaults) {
  EXPECT_EQ(qa::trimmed_or_default("  a b \n", "d"), "a b");
  // A no-break space counts as blank, and the default is returned as given, with its own spaces.
  EXPECT_EQ(qa::trimmed_or_default(" \xc2\xa0", " d "), " d ");
  EXPECT_EQ(qa::trimmed_option_or_default(std::nullopt, "d"), "d");
  // Text that is present but blank is treated like an absent one.
  EXPECT_EQ(qa::trimmed_option_or_default(" ", "d"), "d");
  EXPECT_EQ(qa::trimmed_option_or_default(" x ", "d"), "x");
  EXPECT_EQ(qa::normalize_optional_text(std::nullopt), std::nullopt);
  // The bytes are U+2028, the line separator, which is trimmed as well.
  EXPECT_EQ(qa::normalize_optional_text("\t\xe2\x80\xa8"), std::nullopt);
  EXPECT_EQ(qa::normalize_optional_text(" x y "), "x y");
  EXPECT_EQ(qa::normalize_workflow_name("   "), "工作流");
  EXPECT_EQ(qa::normalize_workflow_name(" Nightly "), "Nightly");
}

TEST(TextRules, TitlesAreCutByCharacters) {
  const std::string a64(64, 'a');
  std::string wide70;
  // 70 of these take 140 bytes. A cut at 64 bytes would keep 32 characters where 64 are expected.
  for (int i = 0; i < 70; ++i) wide70 += "\xc3\xa9";  // é, two bytes
  std::string wide64;
  for (int i = 0; i < 64; ++i) wide64 += "\xc3\xa9";
  // The limit is 64 characters, with the ellipsis added on top; exactly 64 stay untouched. In the
  // third row the 65 characters are cut after the space, which is then trimmed, leaving 63 before
  // the ellipsis. Only the line feed becomes a space: a carriage return inside the text stays.
  const std::pair<std::string, std::string> rows[] = {
      {std::string(70, 'x'), std::string(64, 'x') + "…"},
      {a64, a64},
      {std::string(63, 'a') + " b", std::string(63, 'a') + "…"},
      {wide70, wide64 + "…"},
      {"first\nsecond", "first second"},
      {"first\r\nsecond", "first\r second"},
      {"  \t ", "Untitled goal"},
      {"", "Untitled goal"},
      {"  title\n", "title"},
      {"a\tb", "a\tb"},
  };
  for (const auto& [text, title] : rows) EXPECT_EQ(qa::derive_title_from_text(text), title) << text;
}

TEST(TextRules, CronExpressionsAreCheckedAndStoredTrimmed) {
  const std::string refused = "Invalid cron expression: Invalid expression: Invalid cron expression.";
  // Five, six and seven fields are accepted, as is a nickname such as @daily. Only the ends are
  // trimmed, so the runs of spaces between fields survive.
  const std::pair<std::optional<std::string>, std::optional<std::string>> accepted[] = {
      {"0 0/30 * * * *", "0 0/30 * * * *"},
      {"  0 0/30 * * * *\t", "0 0/30 * * * *"},
      {"0 9 * * 1-5", "0 9 * * 1-5"},
      {"@daily", "@daily"},
      {"0  0   12 * * MON-FRI 2030", "0  0   12 * * MON-FRI 2030"},
      {"  ", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [in, out] : accepted) {
    auto normalized = qa::normalize_cron_expression(in);
    // Success may hold an empty optional: a blank or absent expression means no schedule and is
    // not an error.
    ASSERT_TRUE(normalized.ok()) << in.value_or("(none)") << ": " << normalized.error();
    EXPECT_EQ(*normalized, out);
  }
  // Each of these breaks a different rule, such as a minute above 59 or only four fields, yet all
  // give the same message.
  for (const char* bad : {"61 * * * *", "0 0 L * *", "@daily 1", "0 * * *", "@every 5m"}) {
    auto normalized = qa::normalize_cron_expression(std::string(bad));
    ASSERT_FALSE(normalized.ok()) << bad;
    EXPECT_EQ(normalized.error(), refused);
  }
}

}  // namespace
