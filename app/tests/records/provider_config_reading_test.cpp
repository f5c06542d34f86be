// Provider entries as settings.json and update_settings hand them over: one
// bad entry makes the whole settings text unreadable, anything missing takes
// its default.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/record_kit.hpp"
#include "records/settings_records.hpp"

namespace {

namespace qr = quarrow::records;

// The settings text with the required keys and the Claude provider list.
std::string settings_with(const std::string& entries) {
  return R"({"cliPaths":{"codex":"auto","claude":"auto","gemini":"auto"},"projectRoot":"/p",)"
         R"("maxTurnsPerAgent":50,"maxOutputCharsPerTurn":100000,"processTimeoutMs":300000,"claudeProviders":)" +
         entries + "}";
}

// The compact providers of the list read from the settings text, which the
// command's reader of a parsed value reads the same; or the text reader's
// message without its position (which it must have).
std::string read_providers(const std::string& entries) {
  const std::string text = settings_with(entries);
  auto from_text = qr::deserialize_app_settings_from_json_text(text);
  if (!from_text.ok()) {
    const auto at = from_text.error().find(" at line 1 column ");
    EXPECT_NE(at, std::string::npos) << from_text.error();
    return from_text.error().substr(0, at);
  }
  auto from_value = qr::deserialize_app_settings_from_value(qr::parse_json_text(text).value());
  EXPECT_TRUE(from_value.ok()) << from_value.error();
  if (from_value.ok()) {
    EXPECT_EQ(*from_text, *from_value) << entries;
  }
  return "= " + qr::to_json_compact(from_text->claude_providers);
}

const std::string kEmptyProvider =
    R"({"id":"","serviceType":"","name":"","baseUrl":"","apiKey":"","websiteUrl":"","note":"",)"
    R"("enabled":false,"models":[],"createdAt":"","updatedAt":"","lastRefreshedAt":null})";

TEST(ProviderConfigReading, MissingAndExtraKeys) {
  struct Case {
    std::string entries;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"[{}]", "= [" + kEmptyProvider + "]"},
      {"[[]]", "= [" + kEmptyProvider + "]"},
      {R"([{"lastRefreshedAt":null},{"lastRefreshedAt":"t","enabled":true}])",
       "= [" + kEmptyProvider + "," +
           R"({"id":"","serviceType":"","name":"","baseUrl":"","apiKey":"","websiteUrl":"","note":"",)"
           R"("enabled":true,"models":[],"createdAt":"","updatedAt":"","lastRefreshedAt":"t"}])"},
      // Other spellings of a key are other keys, skipped with nested values.
      {R"([{"base_url":"https://x","BaseUrl":"y","extra":{"deep":[1,{"a":null}]}}])",
       "= [" + kEmptyProvider + "]"},
      {R"([["p","claude","Name"]])",
       R"(= [{"id":"p","serviceType":"claude","name":"Name","baseUrl":"","apiKey":"","websiteUrl":"","note":"",)"
       R"("enabled":false,"models":[],"createdAt":"","updatedAt":"","lastRefreshedAt":null}])"},
      // Read as written: no check of the kind, the list it stands in, or blanks.
      {R"([{"id":" ","serviceType":"gemini","models":[{},["m","M"],{"id":"x","label":null}]}])",
       R"(= [{"id":" ","serviceType":"gemini","name":"","baseUrl":"","apiKey":"","websiteUrl":"","note":"",)"
       R"("enabled":false,"models":[{"id":"","name":"","label":null},{"id":"m","name":"M","label":null},)"
       R"({"id":"x","name":"","label":null}],"createdAt":"","updatedAt":"","lastRefreshedAt":null}])"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_providers(c.entries), c.want) << c.entries;
}

TEST(ProviderConfigReading, OneBadEntryFailsTheWholeText) {
  struct Case {
    std::string entries;
    std::string want;
  };
  // A text with too many array values fails where the array should have closed.
  const std::vector<Case> cases = {
      {R"([{"enabled":"true"}])", "invalid type: string \"true\", expected a boolean"},
      {R"([{"models":null}])", "invalid type: null, expected a sequence"},
      {R"([{"apiKey":null}])", "invalid type: null, expected a string"},
      {R"([{"apiKey":"a","apiKey":"b"}])", "duplicate field `apiKey`"},
      {R"([["1","2","3","4","5","6","7",false,[],"10","11",null,"13"]])", "trailing characters"},
      {R"(["p"])", "invalid type: string \"p\", expected struct ModelProviderConfig"},
      {R"([{"models":[5]}])", "invalid type: integer `5`, expected struct ModelProviderModel"},
      {R"([{"models":[["m","n",null,"x"]]}])", "trailing characters"},
      {"null", "invalid type: null, expected a sequence"},
      {"{}", "invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_providers(c.entries), c.want) << c.entries;
}

}  // namespace
