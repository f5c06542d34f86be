// quarrow-automation as a process: the values the issue of this area names,
// arguments from a file, and errors on standard error.

#include <gtest/gtest.h>

#include "support/programs.hpp"

namespace {

class AutomationHarness : public testing::Test {
 protected:
  quarrow_test::TempDir tmp;
  std::string bin = quarrow_test::built_program("quarrow-automation");

  quarrow_test::ChildRun run(const std::string& name, const std::string& json,
                             const std::string& zone = "Europe/Berlin") {
    return quarrow_test::run_child({bin, name, json}, {{"TZ", zone}}, tmp.path());
  }
};

TEST_F(AutomationHarness, DoneWhenValues) {
  auto next =
      run("cron_next", R"({"expression":"0 30 2 * * *","after":"2025-03-29T12:00:00+01:00","count":2})");
  EXPECT_EQ(next.exit_code, 0) << next.err;
  EXPECT_EQ(next.out, "[\"2025-03-30T03:00:00+02:00\",\"2025-03-31T02:30:00+02:00\"]\n");

  auto five = run("normalize_cron_expression", R"({"expression":"0 9 * * 1-5"})");
  EXPECT_EQ(five.exit_code, 0) << five.err;
  EXPECT_EQ(five.out, "\"0 9 * * 1-5\"\n");

  auto refused = run("normalize_cron_expression", R"({"expression":"61 * * * *"})");
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "Invalid cron expression: Invalid expression: Invalid cron expression.\n");

  auto stamp = run("normalize_optional_timestamp", R"({"text":"2026-03-01 08:00:00Z"})");
  EXPECT_EQ(stamp.exit_code, 0) << stamp.err;
  EXPECT_EQ(stamp.out, "\"2026-03-01T08:00:00+00:00\"\n");
}

TEST_F(AutomationHarness, EveryOperationAnswers) {
  const std::pair<std::string, std::string> rows[] = {
      {"normalize_cron_expression", R"({"expression":"  "})"},
      {"cron_next", R"({"expression":"0 0 0 30 2 *","after":"2025-01-01T00:00:00Z","count":3})"},
      {"normalize_optional_timestamp", R"({"text":"2026-02-30T08:00:00Z"})"},
      {"normalize_rule_profile", R"({"profile":["  "," ",true,true,true,true,true,true,false,0,9,9]})"},
      {"display_status",
       R"({"lifecycle":"stopped","outcome":"unknown","attention":"none","resolution":"draft"})"},
      {"display_status", R"({"lifecycle":"finished","outcome":"partial","attention":"none"})"},
      {"derive_title_from_text", R"({"text":"  first\nsecond "})"},
      {"normalize_parameter_definition",
       R"({"definition":{"id":"p1","key":" Target Branch ","label":"","kind":" ENUM ","options":[" a ",""]}})"},
      {"normalize_parameter_values", R"({"values":{"My Key":1,"my_key":3,"***":2}})"},
  };
  const char* answers[] = {
      "null\n",
      "[]\n",
      "null\n",
      R"({"id":"safe-autonomy-v1","label":"Safe Autonomy","allowAutoSelectStrategy":true,)"
      R"("allowSafeWorkspaceEdits":true,"allowSafeChecks":true,"pauseOnCredentials":true,)"
      R"("pauseOnExternalInstalls":true,"pauseOnDestructiveCommands":true,"pauseOnGitPush":false,)"
      R"("maxRoundsPerGoal":1,"maxConsecutiveFailures":5,"maxNoProgressRounds":5})"
      "\n",
      "\"draft\"\n",
      "\"failed\"\n",
      "\"first second\"\n",
      R"({"id":"p1","key":"target-branch","label":"target-branch","kind":"enum","description":null,)"
      R"("required":false,"options":["a"],"defaultValue":null})"
      "\n",
      "{\"my-key\":3}\n",
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    auto r = run(rows[i].first, rows[i].second);
    EXPECT_EQ(r.exit_code, 0) << rows[i].first << ": " << r.err;
    EXPECT_EQ(r.out, answers[i]) << rows[i].first;
  }
}

TEST_F(AutomationHarness, ArgumentsFromAFileAndErrors) {
  quarrow_test::write_file(tmp.file("args.json"),
                           R"({"expression":"@weekly","after":"2025-06-01T00:00:00Z","count":1})");
  auto from_file = run("cron_next", "@" + tmp.file("args.json"), "Asia/Tokyo");
  EXPECT_EQ(from_file.exit_code, 0) << from_file.err;
  EXPECT_EQ(from_file.out, "[\"2025-06-08T00:00:00+09:00\"]\n");

  auto missing = run("cron_next", R"({"expression":"@weekly","count":1})");
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err, "missing field `after`\n");

  auto bad_type = run("normalize_rule_profile", R"({"profile":{"id":"x"}})");
  EXPECT_EQ(bad_type.exit_code, 1);
  EXPECT_EQ(bad_type.err, "invalid argument `profile`: missing field `label`\n");

  auto unknown = run("no_such_operation", "{}");
  EXPECT_EQ(unknown.exit_code, 2);
  EXPECT_NE(unknown.err.find("unknown operation no_such_operation"), std::string::npos) << unknown.err;

  auto not_json = run("cron_next", "{");
  EXPECT_EQ(not_json.exit_code, 2);
}

}  // namespace
