/*
 * Checks the refresh of a provider's model list at two levels: first the functions that read a
 * service's JSON, then the whole path from the stored settings over HTTP to a fake server and back
 * into the store and settings.json. The fixture ties the second part together: a test adds
 * providers to the store, scripts the server's replies, runs the refresh, then compares the
 * result, the store, the file or the requests seen. The settings sit behind a lock, which the
 * helpers take themselves. The fixture's tests are skipped where no keyring is expected.
 */
#include "providers/provider_models.hpp"

#include <filesystem>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "core/settings_secrets.hpp"
#include "core/state_files.hpp"
#include "platform/credential_store.hpp"
#include "platform/data_dir.hpp"
#include "providers/fake_provider.hpp"
#include "records/record_kit.hpp"

namespace quarrow::providers {
namespace {

using namespace std::chrono_literals;
using quarrow_test::FakeProvider;
using quarrow_test::Json;
using quarrow_test::ScopedEnv;
using quarrow_test::TempDir;
using records::ModelProviderConfig;
using records::ModelProviderModel;

std::string models_json(const std::vector<ModelProviderModel>& models) {
  return records::to_json_compact(models);
}

TEST(ModelEntries, EachKindReadsItsOwnShape) {
  // The id is trimmed and doubles as the name, even where the entry has a "name" of its own. A
  // blank id, a numeric id and a bare string are dropped. Repeats stay at this level: "gpt-x" and
  // "GPT-X" both come through, and it is the refresh that merges them.
  const Json openai = Json::parse(R"({"data":[{"id":"gpt-x"},{"id":" GPT-X "},{"id":""},{"id":5},"gpt-y",
    {"id":" o3 ","name":"ignored"}]})");
  std::vector<ModelProviderModel> read;
  for (const auto& e : openai["data"])
    if (auto m = parse_openai_model_entry(e)) read.push_back(*m);
  EXPECT_EQ(models_json(read),
            R"([{"id":"gpt-x","name":"gpt-x","label":null},)"
            R"({"id":"GPT-X","name":"GPT-X","label":null},{"id":"o3","name":"o3","label":null}])");

  struct Label {
    std::string entry;
    std::optional<std::string> label;
  };
  // The label is the trimmed "display_name" if that is a string, otherwise "name". A blank
  // "display_name" gives an empty label, while null with no "name" gives no label at all, so the
  // two outcomes must stay distinct.
  for (const auto& c :
       std::vector<Label>{{R"({"id":"c","display_name":" Claude X ","name":"n"})", "Claude X"},
                          {R"({"id":"c","name":" Named "})", "Named"},
                          {R"({"id":"c","display_name":7,"name":"by name"})", "by name"},
                          {R"({"id":"c","display_name":"  "})", ""},
                          {R"({"id":"c","display_name":null})", std::nullopt}})
    EXPECT_EQ(parse_anthropic_model_entry(Json::parse(c.entry))->label, c.label) << c.entry;
  EXPECT_FALSE(parse_anthropic_model_entry(Json::parse(R"({"display_name":"no id"})")));

  // A model is dropped when its methods are an array without the exact text "generateContent", as
  // with the empty array and "GenerateContent". If the methods are absent or not an array, it is
  // kept. "GEMINI-X" goes because it repeats "gemini-x" apart from case, and "models/ " because
  // nothing is left after the prefix.
  const Json gemini = Json::parse(R"({"models":[
    {"name":"models/embed-x","supportedGenerationMethods":["embedContent"]},
    {"name":"models/gemini-x","displayName":" Gemini X ","supportedGenerationMethods":["embedContent","generateContent"]},
    {"name":"models/no-methods"},
    {"name":"models/odd-methods","supportedGenerationMethods":"generateContent"},
    {"name":"models/empty-methods","supportedGenerationMethods":[]},
    {"name":"models/cased","supportedGenerationMethods":["GenerateContent"]},
    {"name":"models/ "},
    {"name":"bare"},
    {"name":"models/GEMINI-X"},
    {"displayName":"nameless"}]})");
  EXPECT_EQ(
      models_json(parse_gemini_model_list(gemini)),
      R"([{"id":"gemini-x","name":"gemini-x","label":"Gemini X"},)"
      R"({"id":"no-methods","name":"no-methods","label":null},)"
      R"({"id":"odd-methods","name":"odd-methods","label":null},{"id":"bare","name":"bare","label":null}])");
  // A wrong shape, be it an object under "models" or an array at the top, reads as an empty list
  // and not as an error.
  EXPECT_TRUE(parse_gemini_model_list(Json::parse(R"({"models":{}})")).empty());
  EXPECT_TRUE(parse_gemini_model_list(Json::parse(R"([{"name":"models/x"}])")).empty());
}

// A data directory and settings of its own; saving needs the keyring of a
// private D-Bus session.
class RefreshModels : public testing::Test {
 protected:
  // Members are built from top to bottom: dir takes its path from tmp, and data points the
  // environment variable at dir. Keep this order when adding members.
  TempDir tmp;
  std::string dir = tmp.file("data");
  ScopedEnv data{kDataDirOverrideEnv, dir};
  core::AppStore store;
  FakeProvider fake;

  // GoogleTest leaves out the test body after a skip here but still runs TearDown, which is why
  // TearDown asks about the keyring again.
  void SetUp() override {
    if (!quarrow_test::secret_service_expected())
      GTEST_SKIP() << "needs a private D-Bus session with a keyring";
    store.settings = make_part<records::AppSettings>(core::default_app_settings("/w"));
  }
  // Removes the keyring entries tagged with this test's data directory. canonical() throws for a
  // missing path, so the directory must exist first; a test that saved nothing may have none. The
  // result is dropped, so a failed clean-up does not fail the test.
  void TearDown() override {
    if (quarrow_test::secret_service_expected() && std::filesystem::exists(dir))
      (void)clear_secrets(SecretCall(std::chrono::seconds(30)),
                          {{kSecretAttrApplication, core::kSecretApplication},
                           {kSecretAttrDataDir, std::filesystem::canonical(dir).string()}});
  }
  // The pointer to member picks the list and also decides the service type, so the two cannot
  // disagree. The reference returned points into the vector after the lock is released, and
  // another add to the same list may invalidate it.
  ModelProviderConfig& add(std::vector<ModelProviderConfig> records::AppSettings::*list, std::string id,
                           std::string base_url, std::string key) {
    auto guard = store.settings->lock();
    ModelProviderConfig p;
    p.id = std::move(id);
    p.service_type = list == &records::AppSettings::claude_providers   ? "claude"
                     : list == &records::AppSettings::gemini_providers ? "gemini"
                                                                       : "openaiCompatible";
    p.name = "Provider " + p.id;
    p.base_url = std::move(base_url);
    p.api_key = std::move(key);
    p.created_at = p.updated_at = "2024-01-01T00:00:00+00:00";
    ((**guard).*list).push_back(p);
    return ((**guard).*list).back();
  }
  // Hands out a copy made under the lock, so a test can compare it later without holding the lock.
  records::AppSettings settings() {
    auto guard = store.settings->lock();
    return **guard;
  }
  std::string settings_file() { return quarrow_test::read_file(dir + "/settings.json"); }
};

// ASSERT_TRUE leaves only this helper when it fails, which is enough to keep the lines below from
// reading an empty optional.
void expect_refresh_time(const ModelProviderConfig& p) {
  ASSERT_TRUE(p.last_refreshed_at.has_value());
  EXPECT_EQ(p.updated_at, *p.last_refreshed_at);
  // The fraction may be missing or have 3, 6 or 9 digits, and the offset must be numeric: "+00:00"
  // matches, "Z" does not.
  static const std::regex rfc3339(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?[+-]\d\d:\d\d)");
  EXPECT_TRUE(std::regex_match(*p.last_refreshed_at, rfc3339)) << *p.last_refreshed_at;
}

TEST_F(RefreshModels, OpenAiCompatibleListIsStoredWithoutRepeatsAndBlanks) {
  // The spaces and the final slash are deliberate: the request must go to a plain "/v1/models"
  // with a trimmed key.
  add(&records::AppSettings::openai_compatible_providers, "oa", " " + fake.origin() + "/ ", " sk-openai ");
  fake.reply("GET /v1/models", 200,
             R"({"object":"list","data":[{"id":"gpt-x"},{"id":" GPT-X "},{"id":""}]})");
  auto got = refresh_provider_models(nullptr, store, "openaiCompatible", "oa");
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(models_json(got->models), R"([{"id":"gpt-x","name":"gpt-x","label":null}])");
  EXPECT_EQ(got->name, "Provider oa");
  EXPECT_FALSE(got->enabled);  // a switched-off provider refreshes too
  expect_refresh_time(*got);
  // What the caller gets back and what the store holds must be the same record, times included.
  EXPECT_EQ(settings().openai_compatible_providers[0], *got);

  auto seen = fake.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["method"], "GET");
  EXPECT_EQ(seen[0]["target"], "/v1/models");
  EXPECT_EQ(seen[0]["headers"]["authorization"], "Bearer sk-openai");
  // The file keeps the key out and the new list in; the store answers it back.
  const std::string file = settings_file();
  EXPECT_EQ(file.find("sk-openai"), std::string::npos);
  // The text searched for has a space after the colon, so this check depends on how the file is
  // laid out as well as on the value.
  EXPECT_NE(file.find("\"lastRefreshedAt\": \"" + *got->last_refreshed_at + "\""), std::string::npos) << file;
  auto loaded = core::load_app_settings("/w");
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  // The key comes back with its outer spaces: trimming is done for the request and does not alter
  // the stored value.
  EXPECT_EQ(loaded->openai_compatible_providers[0].api_key, " sk-openai ");
  EXPECT_EQ(loaded->openai_compatible_providers[0].models, got->models);
}

TEST_F(RefreshModels, AnthropicLabelsAndHeaders) {
  // The base URL already ends in "/v1", and the request must not double it.
  add(&records::AppSettings::claude_providers, "cl", fake.origin() + "/v1", "sk-ant");
  // The reply says "has_more", yet the count of requests below shows that no second page is asked
  // for.
  fake.reply("GET /v1/models", 200, R"({"data":[{"id":"claude-a","display_name":"Claude A"},
    {"id":"claude-b","name":"B name"},{"id":"claude-c","display_name":1,"name":"C name"}],"has_more":true})");
  auto got = refresh_provider_models(nullptr, store, "claude", "cl");
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(models_json(got->models), R"([{"id":"claude-a","name":"claude-a","label":"Claude A"},)"
                                      R"({"id":"claude-b","name":"claude-b","label":"B name"},)"
                                      R"({"id":"claude-c","name":"claude-c","label":"C name"}])");
  auto seen = fake.requests();
  ASSERT_EQ(seen.size(), 1u);  // the first page only
  EXPECT_EQ(seen[0]["target"], "/v1/models");
  EXPECT_EQ(seen[0]["headers"]["x-api-key"], "sk-ant");
  EXPECT_EQ(seen[0]["headers"]["anthropic-version"], "2023-06-01");
  EXPECT_FALSE(seen[0]["headers"].contains("authorization"));
}

TEST_F(RefreshModels, GeminiKeyOnlyInItsHeader) {
  add(&records::AppSettings::gemini_providers, "ge", fake.origin(), "gm-key");
  // One entry is filtered out by its methods, and the other two keep the server's order and lose
  // the "models/" prefix.
  fake.reply("GET /v1beta/models", 200, R"({"models":[
    {"name":"models/text-embedding-x","supportedGenerationMethods":["embedContent"]},
    {"name":"models/gemini-x","displayName":"Gemini X","supportedGenerationMethods":["generateContent","countTokens"]},
    {"name":"models/gemini-old"}]})");
  auto got = refresh_provider_models(nullptr, store, "gemini", "ge");
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(models_json(got->models), R"([{"id":"gemini-x","name":"gemini-x","label":"Gemini X"},)"
                                      R"({"id":"gemini-old","name":"gemini-old","label":null}])");
  auto seen = fake.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["target"], "/v1beta/models");
  EXPECT_EQ(seen[0]["headers"]["x-goog-api-key"], "gm-key");
  // The key must not appear in the URL, since URLs end up in error texts and logs more easily than
  // headers do.
  EXPECT_EQ(seen[0]["target"].get<std::string>().find("gm-key"), std::string::npos);
  EXPECT_FALSE(seen[0]["headers"].contains("authorization"));
}

TEST_F(RefreshModels, FailuresLeaveTheSettingsAlone) {
  add(&records::AppSettings::openai_compatible_providers, "oa", fake.origin(), "sk");
  add(&records::AppSettings::openai_compatible_providers, "no-url", "  ", "sk");
  add(&records::AppSettings::openai_compatible_providers, "no-key", fake.origin(), " \t");
  // The extra path gives this provider and the next a route of their own on the one fake server,
  // so each can have a different bad reply.
  add(&records::AppSettings::claude_providers, "cl", fake.origin() + "/claude", "sk");
  add(&records::AppSettings::gemini_providers, "ge", fake.origin() + "/gemini", "sk");
  fake.reply("GET /v1/models", 401, R"({"error":{"message":"Invalid key"}})");
  fake.reply("GET /claude/v1/models", 200, R"([{"id":"bare-array"}])");
  fake.reply("GET /gemini/v1beta/models", 200,
             R"({"models":[{"name":"models/e","supportedGenerationMethods":[]}]})");
  const auto before = settings();
  struct Case {
    std::string type;
    std::string id;
    std::string want;
  };
  // The cases follow the stages of a refresh: type, id, base URL, key, reply status, and last a
  // list with nothing usable. A bare array and a list whose only model is filtered out both count
  // as no models, so an old list is not replaced by an empty one.
  for (const auto& c : std::vector<Case>{
           {"OpenAICompatible", "oa", "Unsupported service type: OpenAICompatible"},
           {"openaiCompatible", "OA", "Provider not found."},
           {"claude", "oa", "Provider not found."},
           {"openaiCompatible", "no-url", "Provider base URL is required."},
           {"openaiCompatible", "no-key", "Provider API key is required."},
           {"openaiCompatible", "oa", "401 Invalid key"},
           {"claude", "cl", "No models were returned by the provider."},
           {"gemini", "ge", "No models were returned by the provider."},
       }) {
    auto got = refresh_provider_models(nullptr, store, c.type, c.id);
    ASSERT_FALSE(got.ok()) << c.type << " " << c.id;
    EXPECT_EQ(got.error(), c.want);
  }
  EXPECT_EQ(settings(), before);
  EXPECT_FALSE(std::filesystem::exists(dir + "/settings.json"));
  // Only "oa", "cl" and "ge" reach the server. The other five cases must fail before anything is
  // sent.
  EXPECT_EQ(fake.requests().size(), 3u);
}

TEST_F(RefreshModels, ChangesDuringTheRequestStay) {
  add(&records::AppSettings::openai_compatible_providers, "oa", fake.origin(), "sk");
  add(&records::AppSettings::openai_compatible_providers, "gone", fake.origin() + "/gone", "sk");
  // The reply is held back until this file exists, which gives the test a certain moment to change
  // the settings while the refresh is waiting.
  const std::string gate = fake.gate_path("go");
  for (const char* path : {"GET /v1/models", "GET /gone/v1/models"})
    fake.route(path, {{"status", 200}, {"body", R"({"data":[{"id":"m1"}]})"}, {"gate", gate}});

  // Runs a refresh on a second thread and applies the change between its request and its reply.
  // The old requests and the gate file are cleared first; otherwise the loop would take an earlier
  // request for this one, or the reply would not wait.
  auto during = [&](const std::string& id, auto change) {
    fake.clear_requests();
    std::filesystem::remove(gate);
    // A starting value for the thread to overwrite. It is read only after join(), so it needs no
    // lock.
    Expected<ModelProviderConfig> result = Error{"not run"};
    std::jthread run([&] { result = refresh_provider_models(nullptr, store, "openaiCompatible", id); });
    while (fake.requests().empty()) std::this_thread::sleep_for(10ms);
    {
      // This works only if the refresh does not hold the settings lock while it waits: the gate
      // opens after the change, so each side would otherwise wait for the other.
      auto guard = store.settings->lock();
      change(**guard);
    }
    quarrow_test::write_file(gate, "");
    run.join();
    return result;
  };

  // The new name must survive, so the refresh has to put the list into the record as it stands
  // after the reply, not write back the copy it began with.
  auto renamed =
      during("oa", [](records::AppSettings& s) { s.openai_compatible_providers[0].name = "Renamed"; });
  ASSERT_TRUE(renamed.ok()) << renamed.error();
  EXPECT_EQ(renamed->name, "Renamed");
  EXPECT_EQ(renamed->models.size(), 1u);
  // add() sets both times to the same fixed value, so a difference proves that the refresh moved
  // updated_at and left created_at.
  EXPECT_NE(renamed->created_at, renamed->updated_at);
  EXPECT_EQ(settings().openai_compatible_providers[0], *renamed);

  const std::string saved = settings_file();
  // "gone" was added last, so pop_back() removes the very provider being refreshed. The models
  // that arrive afterwards must not bring it back.
  auto deleted = during("gone", [](records::AppSettings& s) { s.openai_compatible_providers.pop_back(); });
  EXPECT_EQ(deleted.error(), "Provider not found.");
  EXPECT_EQ(settings_file(), saved);  // nothing saved
}

TEST_F(RefreshModels, PoisonedSettingsLock) {
  add(&records::AppSettings::openai_compatible_providers, "oa", fake.origin(), "sk");
  // An exception that leaves with() marks the lock as poisoned. The refresh must report that as an
  // ordinary error and stop before it sends a request.
  try {
    (void)store.settings->with([](records::AppSettings&) { throw std::runtime_error("worker failed"); });
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(refresh_provider_models(nullptr, store, "openaiCompatible", "oa").error(),
            "poisoned lock: another task failed inside");
  EXPECT_TRUE(fake.requests().empty());
}

TEST_F(RefreshModels, WaitLimitIsAParameter) {
  add(&records::AppSettings::openai_compatible_providers, "oa", fake.origin(), "sk");
  // The 1800 ms delay is longer than the 1 s limit passed below, and the error has to state that
  // limit as 1000 ms.
  fake.route("GET /v1/models", {{"status", 200}, {"body", R"({"data":[{"id":"m"}]})"}, {"delay_ms", 1800}});
  auto got = refresh_provider_models_within(store, "openaiCompatible", "oa", 1s);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "error sending request for url (" + fake.url("/v1/models") +
                             "): operation timed out: no data for 1000 ms");
}

// A list that never ends, quickly or slowly, ends the refresh with its reason.
TEST_F(RefreshModels, AnEndlessListEnds) {
  add(&records::AppSettings::openai_compatible_providers, "oa", fake.origin(), "sk");
  // The prefix speaks of the response body, unlike the "error sending request" text of the test
  // above: here the reply has begun and fails while it is being read.
  const std::string prefix = "error reading response body from url (" + fake.url("/v1/models") + "): ";
  struct Case {
    Json endless;
    std::string want;
  };
  // The first case sends pieces of 64 KiB without a pause, so 512 of them reach the 32 MiB limit.
  // The second sends one space every 200 ms: no gap comes near 1000 ms, so a limit on silence
  // alone would never fire, and the limit on the whole body has to.
  for (const auto& c : std::vector<Case>{
           {{{"head", R"({"data":[)"}, {"piece", std::string(64 * 1024, ' ')}},
            "the body is larger than 32 MiB"},
           {{{"head", R"({"data":[)"}, {"piece", " "}, {"interval_ms", 200}},
            "operation timed out: the body did not end within 1000 ms"},
       }) {
    fake.route("GET /v1/models", {{"status", 200}, {"endless", c.endless}});
    auto got = refresh_provider_models_within(store, "openaiCompatible", "oa", 1s);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), prefix + c.want);
  }
  EXPECT_FALSE(std::filesystem::exists(dir + "/settings.json"));
}

}  // namespace
}  // namespace quarrow::providers
