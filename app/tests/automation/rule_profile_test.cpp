// The rule profile and goal rule config: strict reading in both forms, and the
// bounds the normaliser puts on the limits.

#include <gtest/gtest.h>

#include "automation/rule_profile.hpp"
#include "records/read_back_cases.hpp"

namespace {

namespace qa = quarrow::automation;
using quarrow::test::Case;
using quarrow::test::Form;
using quarrow::test::read_back;
using quarrow::test::run_cases;

// The seven switches as a fragment without braces, shared by the profile and the config. Their
// order matters, because the tests compare it with what is written back.
const std::string kSwitches =
    R"("allowAutoSelectStrategy":true,"allowSafeWorkspaceEdits":false,"allowSafeChecks":true,)"
    R"("pauseOnCredentials":true,"pauseOnExternalInstalls":false,"pauseOnDestructiveCommands":true,)"
    R"("pauseOnGitPush":true)";
// Compact and in written order, so it serves both as input and as the exact text expected after a
// round trip.
const std::string kProfile = R"({"id":"p1","label":"Mine",)" + kSwitches +
                             R"(,"maxRoundsPerGoal":3,"maxConsecutiveFailures":2,"maxNoProgressRounds":1})";
const std::string kConfig =
    "{" + kSwitches + R"(,"maxRoundsPerGoal":3,"maxConsecutiveFailures":2,"maxNoProgressRounds":1})";

// Puts the limit in as raw JSON, so a case can pass any token: a number, null or a quoted string.
std::string with_limit(const std::string& limit) {
  return R"({"id":"p1","label":"Mine",)" + kSwitches + R"(,"maxRoundsPerGoal":)" + limit +
         R"(,"maxConsecutiveFailures":2,"maxNoProgressRounds":1})";
}

// Plain function pointers, so one table can hold rows for both record types.
constexpr auto profile = &read_back<qa::AutomationRuleProfile>;
constexpr auto config = &read_back<qa::AutomationGoalRuleConfig>;

TEST(RuleProfileRead, EveryKeyIsRequiredAndStrictlyTyped) {
  // The same profile by position: id, label, seven switches, three limits.
  const std::string profile_array = R"(["p1","Mine",true,false,true,true,false,true,true,3,2,1])";
  std::vector<Case> cases;
  // Each row in the loop runs on JSON text and on an already parsed value, and both must give the
  // same answer.
  for (Form form : {Form::Text, Form::Value}) {
    // An expectation starting with "= " is the text the record must give when written again;
    // without it, the row expects that error.
    cases.push_back({profile, form, kProfile, "= " + kProfile});
    // The array form is accepted for reading only: it is written back as an object.
    cases.push_back({profile, form, profile_array, "= " + kProfile});
    // Two limits are missing here, and the error names the first of them in declared order.
    cases.push_back({profile, form, R"({"id":"p1","label":"Mine",)" + kSwitches + R"(,"maxRoundsPerGoal":3})",
                     "missing field `maxConsecutiveFailures`"});
    cases.push_back(
        {profile, form,
         R"({"id":"p1","label":"Mine","allowAutoSelectStrategy":true,"allowSafeWorkspaceEdits":false,)"
         R"("allowSafeChecks":true,"pauseOnCredentials":true,"pauseOnExternalInstalls":false,)"
         R"("pauseOnDestructiveCommands":true,"maxRoundsPerGoal":3,"maxConsecutiveFailures":2,)"
         R"("maxNoProgressRounds":1})",
         "missing field `pauseOnGitPush`"});
    // An undeclared key is skipped whatever it holds, and gone when written again.
    cases.push_back(
        {profile, form, R"({"extra":{"deep":[1,{"x":null}]},)" + kProfile.substr(1), "= " + kProfile});
    cases.push_back({profile, form, R"(["p1","Mine",true,false,true,true,false,true,true,3,2])",
                     "invalid length 11, expected struct AutomationRuleProfile with 12 elements"});
    // A negative integer is a wrong value, but anything with a decimal point is a wrong type, even
    // the whole number 3.0.
    cases.push_back({profile, form, with_limit("-1"), "invalid value: integer `-1`, expected u64"});
    cases.push_back({profile, form, with_limit("2.5"), "invalid type: floating point `2.5`, expected u64"});
    cases.push_back({profile, form, with_limit("3.0"), "invalid type: floating point `3.0`, expected u64"});
    cases.push_back({profile, form, with_limit("null"), "invalid type: null, expected u64"});
    cases.push_back({profile, form, with_limit("\"3\""), "invalid type: string \"3\", expected u64"});
    // The largest 64-bit value must come back digit for digit, which it would not if it passed
    // through a double.
    cases.push_back(
        {profile, form, with_limit("18446744073709551615"), "= " + with_limit("18446744073709551615")});
    cases.push_back({profile, form, "null", "invalid type: null, expected struct AutomationRuleProfile"});
    cases.push_back(
        {profile, form, "\"p1\"", "invalid type: string \"p1\", expected struct AutomationRuleProfile"});

    cases.push_back({config, form, kConfig, "= " + kConfig});
    cases.push_back({config, form, "[true,false,true,true,false,true,true,3,2,1]", "= " + kConfig});
    cases.push_back({config, form, "[true,false,true,true,false,true,true,3,2]",
                     "invalid length 9, expected struct AutomationGoalRuleConfig with 10 elements"});
    cases.push_back({config, form, "{" + kSwitches + "}", "missing field `maxRoundsPerGoal`"});
    // An empty array is reported by its length, not as a missing field.
    cases.push_back(
        {config, form, "[]", "invalid length 0, expected struct AutomationGoalRuleConfig with 10 elements"});
    cases.push_back(
        {config, form, "true", "invalid type: boolean `true`, expected struct AutomationGoalRuleConfig"});
  }
  // Only file text can hold a key twice or trailing text.
  cases.push_back({profile, Form::Text, R"({"label":"a",)" + kProfile.substr(1), "duplicate field `label`"});
  // Words after the closing brace are an error, while the whitespace in the next row is not.
  cases.push_back({profile, Form::Text, kProfile + " x", "trailing characters"});
  cases.push_back({profile, Form::Text, kProfile + " \n\t\r", "= " + kProfile});
  // Thirteen values for twelve fields. Read as text, the extra one is seen only as leftover
  // characters; in the parsed form of the next row the whole length is known, so the error can
  // name 13.
  cases.push_back({profile, Form::Text, R"(["p1","Mine",true,false,true,true,false,true,true,3,2,1,0])",
                   "trailing characters"});
  cases.push_back({profile, Form::Value, R"(["p1","Mine",true,false,true,true,false,true,true,3,2,1,0])",
                   "invalid length 13, expected fewer elements in array"});
  run_cases(cases);
}

TEST(RuleProfileRead, TextErrorsNameLineAndColumn) {
  // The wrong value is on the second line, after two spaces, the quoted key, the colon and a
  // space, so the 5 stands in column 9, counting from 1.
  auto read = qa::deserialize_automation_rule_profile_from_json_text("{\n  \"id\": 5}");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "invalid type: integer `5`, expected a string at line 2 column 9");
}

TEST(RuleProfileNormalize, LimitsAreClampedAndBlankNamesRestored) {
  struct Row {
    // The limits as given, followed by the limits wanted after normalising.
    std::uint64_t rounds, failures, no_progress;
    std::uint64_t want_rounds, want_failures, want_no_progress;
  };
  // Rounds are held between 1 and 8, while failures and idle rounds are capped at 5. Zero is a
  // valid number of idle rounds and stays 0, but zero rounds becomes 1. So {20, 2, 7} turns into
  // {8, 2, 5}: each limit is clamped alone, and one already in range is untouched.
  const Row rows[] = {
      {0, 9, 0, 1, 5, 0},
      {20, 2, 7, 8, 2, 5},
      {40, 9, 9, 8, 5, 5},
      {3, 2, 1, 3, 2, 1},
      {8, 5, 5, 8, 5, 5},
      {1, 1, 0, 1, 1, 0},
      {UINT64_MAX, UINT64_MAX, UINT64_MAX, 8, 5, 5},
  };
  for (const Row& r : rows) {
    qa::AutomationRuleProfile p;
    p.max_rounds_per_goal = r.rounds;
    p.max_consecutive_failures = r.failures;
    p.max_no_progress_rounds = r.no_progress;
    // Set to the opposite of the built-in profile, to show that normalising changes the limits
    // without resetting the switches.
    p.allow_safe_checks = false;
    p = qa::normalize_rule_profile(p);
    EXPECT_EQ(p.max_rounds_per_goal, r.want_rounds);
    EXPECT_EQ(p.max_consecutive_failures, r.want_failures);
    EXPECT_EQ(p.max_no_progress_rounds, r.want_no_progress);
    EXPECT_FALSE(p.allow_safe_checks);

    qa::AutomationGoalRuleConfig c;
    c.max_rounds_per_goal = r.rounds;
    c.max_consecutive_failures = r.failures;
    c.max_no_progress_rounds = r.no_progress;
    // The goal's config has its own normaliser, which must apply the same bounds as the profile's.
    c = qa::normalize_goal_rule_config(c);
    EXPECT_EQ(c.max_rounds_per_goal, r.want_rounds);
    EXPECT_EQ(c.max_consecutive_failures, r.want_failures);
    EXPECT_EQ(c.max_no_progress_rounds, r.want_no_progress);
  }

  // The third name is a full-width space and a tab, so blank covers more than ASCII whitespace. A
  // name with any visible character is kept as given: " x " does not lose its spaces.
  const std::pair<std::string, std::string> names[] = {
      {"   ", "safe-autonomy-v1"},
      {"", "safe-autonomy-v1"},
      {"\xe3\x80\x80\t", "safe-autonomy-v1"},
      {" x ", " x "},
      {"custom", "custom"},
  };
  for (const auto& [given, want] : names) {
    qa::AutomationRuleProfile p;
    // The id and the label get the same text, but each blank one is restored to its own default.
    p.id = given;
    p.label = given;
    p = qa::normalize_rule_profile(p);
    EXPECT_EQ(p.id, want) << "[" << given << "]";
    EXPECT_EQ(p.label, want == "safe-autonomy-v1" ? "Safe Autonomy" : want);
  }
}

TEST(RuleProfileDefaults, BuiltInProfileAndConfig) {
  // Comparing the written text pins the default values together with the key names and their
  // order, so changing any of them fails here.
  EXPECT_EQ(quarrow::records::to_json_compact(qa::default_automation_rule_profile()),
            R"({"id":"safe-autonomy-v1","label":"Safe Autonomy","allowAutoSelectStrategy":true,)"
            R"("allowSafeWorkspaceEdits":true,"allowSafeChecks":true,"pauseOnCredentials":true,)"
            R"("pauseOnExternalInstalls":true,"pauseOnDestructiveCommands":true,"pauseOnGitPush":true,)"
            R"("maxRoundsPerGoal":3,"maxConsecutiveFailures":2,"maxNoProgressRounds":1})");
  // The config carries the same switches and limits as the profile, without id and label. The
  // indented form is checked here, the compact one above.
  EXPECT_EQ(
      quarrow::records::to_json_pretty(qa::default_automation_goal_rule_config()),
      "{\n  \"allowAutoSelectStrategy\": true,\n  \"allowSafeWorkspaceEdits\": true,\n"
      "  \"allowSafeChecks\": true,\n  \"pauseOnCredentials\": true,\n  \"pauseOnExternalInstalls\": true,\n"
      "  \"pauseOnDestructiveCommands\": true,\n  \"pauseOnGitPush\": true,\n  \"maxRoundsPerGoal\": 3,\n"
      "  \"maxConsecutiveFailures\": 2,\n  \"maxNoProgressRounds\": 1\n}");
}

}  // namespace
