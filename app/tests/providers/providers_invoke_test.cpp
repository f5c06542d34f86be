// The two provider commands through quarrow-invoke, with the settings file
// pointing the providers at a fake server.

#include <sstream>

#include <gtest/gtest.h>

#include "providers/fake_provider.hpp"
#include "support/programs.hpp"
#include "support/scoped_env.hpp"

namespace {

using quarrow_test::FakeProvider;
using quarrow_test::Json;
using quarrow_test::QuarrowInvoke;

// Nothing is shared with the program in memory: a test prepares settings.json or calls a command,
// then judges the exit code, the two output streams and what the fake server received.
class ProvidersInvoke : public testing::Test {
 protected:
  QuarrowInvoke invoke;
  FakeProvider fake;

  // Keys written in the clear, as an older settings file may hold them.
  void write_settings() {
    // The three providers share one server and differ by path, so a request sent with the wrong
    // provider's base URL finds no matching route.
    const std::string o = fake.origin();
    // The Claude and Gemini entries have no name or enabled flag, so loading must cope with
    // entries that are only partly filled in.
    Json settings = {
        {"cliPaths", {{"codex", "auto"}, {"claude", "auto"}, {"gemini", "auto"}}},
        {"projectRoot", invoke.project_dir()},
        {"maxTurnsPerAgent", 50},
        {"maxOutputCharsPerTurn", 100000},
        {"processTimeoutMs", 300000},
        {"openaiCompatibleProviders",
         {{{"id", "oa"}, {"name", "OA"}, {"baseUrl", o + "/oa"}, {"apiKey", "sk-oa"}, {"enabled", true}}}},
        {"claudeProviders", {{{"id", "cl"}, {"baseUrl", o + "/cl/v1"}, {"apiKey", "sk-cl"}}}},
        {"geminiProviders", {{{"id", "ge"}, {"baseUrl", o + "/ge"}, {"apiKey", "gm-key"}}}},
    };
    quarrow_test::write_file(invoke.data_dir() + "/settings.json", settings.dump());
  }
  // ASSERT macros cannot be used in a function that returns a value. A failed run is therefore
  // recorded with EXPECT and answered with a null Json.
  Json refresh(const std::string& type, const std::string& id) {
    auto run = invoke.call("refresh_provider_models", Json{{"serviceType", type}, {"providerId", id}}.dump());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return run.exit_code == 0 ? Json::parse(run.out) : Json();
  }
};

TEST_F(ProvidersInvoke, RefreshStoresAndAnswersEachKind) {
  if (!quarrow_test::secret_service_expected())
    GTEST_SKIP() << "needs a private D-Bus session with a keyring";
  write_settings();
  // Of the four ids two remain: " GPT-X " repeats "gpt-x" once trimmed and compared without case,
  // and the blank one is dropped.
  fake.reply("GET /oa/v1/models", 200,
             R"({"data":[{"id":"gpt-x"},{"id":" GPT-X "},{"id":" "},{"id":"gpt-y"}]})");
  fake.reply("GET /cl/v1/models", 200, R"({"data":[{"id":"claude-a","display_name":"Claude A"}]})");
  fake.reply("GET /ge/v1beta/models", 200, R"({"models":[
    {"name":"models/embedding-x","supportedGenerationMethods":["embedContent"]},
    {"name":"models/gemini-x","displayName":"Gemini X","supportedGenerationMethods":["generateContent"]}]})");

  const Json oa = refresh("openaiCompatible", "oa");
  EXPECT_EQ(oa["models"], Json::parse(R"([{"id":"gpt-x","name":"gpt-x","label":null},
    {"id":"gpt-y","name":"gpt-y","label":null}])"));
  EXPECT_EQ(oa["name"], "OA");
  EXPECT_TRUE(oa["lastRefreshedAt"].is_string());
  EXPECT_EQ(oa["updatedAt"], oa["lastRefreshedAt"]);
  EXPECT_EQ(refresh("claude", "cl")["models"],
            Json::parse(R"([{"id":"claude-a","name":"claude-a","label":"Claude A"}])"));
  EXPECT_EQ(refresh("gemini", "ge")["models"],
            Json::parse(R"([{"id":"gemini-x","name":"gemini-x","label":"Gemini X"}])"));

  // Requests are listed in the order they came, so index 2 is the Gemini one.
  const auto seen = fake.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2]["target"], "/ge/v1beta/models");
  EXPECT_EQ(seen[2]["headers"]["x-goog-api-key"], "gm-key");
  EXPECT_FALSE(seen[2]["headers"].contains("authorization"));

  // Stored: the file holds the lists and no key; the next start reads both back.
  const std::string file = quarrow_test::read_file(invoke.data_dir() + "/settings.json");
  // write_settings() put these keys into the file in the clear, so their absence now shows that
  // saving after a refresh took them out.
  for (const char* key : {"sk-oa", "sk-cl", "gm-key"}) EXPECT_EQ(file.find(key), std::string::npos) << key;
  // A separate call has to rebuild the settings from what was stored, which proves that the lists
  // and the keys outlive the program that saved them.
  auto settings = invoke.call("get_settings", "{}");
  ASSERT_EQ(settings.exit_code, 0) << settings.err;
  const Json s = Json::parse(settings.out);
  EXPECT_EQ(s["openaiCompatibleProviders"][0]["models"], oa["models"]);
  EXPECT_EQ(s["openaiCompatibleProviders"][0]["lastRefreshedAt"], oa["lastRefreshedAt"]);
  EXPECT_EQ(s["geminiProviders"][0]["apiKey"], "gm-key");
  EXPECT_EQ(s["claudeProviders"][0]["models"][0]["label"], "Claude A");
}

TEST_F(ProvidersInvoke, TranscribeAndAnErrorReply) {
  // There is no keyring check in this test: the keys are read from the file as written, and
  // nothing here looks at a saved one.
  write_settings();
  fake.reply("POST /oa/v1/audio/transcriptions", 200, R"({"text":"Hello there"})");
  // The request names no provider. The call has to choose the OpenAI-compatible entry, as the
  // route under "/oa" shows.
  auto run = invoke.call("transcribe_audio",
                         R"({"request":{"mimeType":"audio/webm;codecs=opus","base64Audio":"AAEC"}})");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "{\"text\":\"Hello there\"}\n");
  const auto seen = fake.requests();
  ASSERT_EQ(seen.size(), 1u);
  // The file extension follows the MIME type without its parameters, while the content type is
  // passed on whole, codecs included.
  EXPECT_EQ(seen[0]["form"][0]["filename"], "voice-input.webm");
  EXPECT_EQ(seen[0]["form"][0]["content_type"], "audio/webm;codecs=opus");

  // Takes the place of the earlier reply for the same route, so the second call meets the 401.
  fake.reply("POST /oa/v1/audio/transcriptions", 401, R"({"error":{"message":"Invalid key"}})");
  auto refused =
      invoke.call("transcribe_audio", R"({"request":{"mimeType":"audio/webm","base64Audio":"AAEC"}})");
  EXPECT_EQ(refused.exit_code, 1);
  // The error joins the HTTP status with the message found inside the JSON body.
  EXPECT_NE(refused.err.find("401 Invalid key"), std::string::npos) << refused.err;
}

// The page's direct chat, its events printed before its answer.
TEST_F(ProvidersInvoke, ApiChatStreamsThenAnswers) {
  write_settings();
  // Sets the events that the fake server streams for the next chat call. A later call replaces
  // them.
  auto stream = [&](const char* events) {
    fake.route("POST /cl/v1/messages",
               Json{{"sse", {{"dialect", "anthropic"}, {"events", Json::parse(events)}}}});
  };
  const std::string request =
      R"({"request":{"selection":{"serviceType":"claude","providerId":"cl","modelId":"claude-a"},)"
      R"("messages":[{"id":"u1","role":"user","content":"Hi","timestamp":"2026-01-01T00:00:00Z"}],)"
      R"("streamId":"api-stream-1"}})";
  // Each line of output is one complete JSON value, so parsing line by line also proves that
  // nothing else was printed among them.
  auto split = [](const std::string& out) {
    std::vector<Json> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
    return lines;
  };

  stream(R"([{"thinking":"A"},{"text":"Hel"},{"text":"lo"},{"usage":{"input":3,"output":2}}])");
  auto run = invoke.run({"--events", "send_api_chat_message", request});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  auto lines = split(run.out);
  // Three lines carry "A", "Hel" and "lo", the fourth is the closing event with an empty chunk,
  // and the fifth is the answer. The usage figures add no line with text.
  ASSERT_EQ(lines.size(), 5u) << run.out;
  std::vector<std::string> chunks;
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(lines[i]["event"], "api-chat-stream");
    EXPECT_EQ(lines[i]["payload"]["streamId"], "api-stream-1");
    chunks.push_back(lines[i]["payload"]["chunk"]);
  }
  EXPECT_EQ(chunks, (std::vector<std::string>{"A", "Hel", "lo", ""}));
  EXPECT_EQ(lines[3]["payload"]["done"], true);
  // Reasoning and text arrive as the same kind of chunk in the stream but are parted in the
  // answer: the content is only "Hello", and "A" becomes a reasoning block.
  const Json& answer = lines[4];
  EXPECT_EQ(answer["selection"]["modelId"], "claude-a");
  EXPECT_EQ(answer["message"]["content"], "Hello");
  EXPECT_EQ(answer["message"]["blocks"][0], Json::parse(R"({"kind":"reasoning","text":"A"})"));
  // The events and the answer carry the same message id, so a reader can match the chunks to the
  // message they build.
  EXPECT_EQ(answer["message"]["id"], lines[0]["payload"]["messageId"]);
  EXPECT_EQ(fake.requests().at(0)["headers"]["x-api-key"], "sk-cl");

  // The error comes between two pieces of text. "Hel" has been printed by then, but "lo", the
  // closing event and the answer must not follow.
  stream(R"([{"text":"Hel"},{"error":{"type":"overloaded_error","message":"Overloaded"}},{"text":"lo"}])");
  auto failed = invoke.run({"--events", "send_api_chat_message", request});
  // To find the last line of the error output, the search starts at size() - 2, which steps over
  // the final newline. In "notice\nOverloaded\n" it finds the newline at 6 and the text from 7 on
  // is compared. With a single line rfind gives npos, and adding 1 wraps to 0, so the whole text
  // is used.
  EXPECT_EQ(failed.exit_code, 1);
  // The error text is the last line (a missing keyring adds a notice before it).
  EXPECT_EQ(failed.err.substr(failed.err.rfind('\n', failed.err.size() - 2) + 1), "Overloaded\n")
      << failed.err;
  lines = split(failed.out);
  ASSERT_EQ(lines.size(), 1u) << failed.out;
  EXPECT_EQ(lines[0]["payload"]["chunk"], "Hel");
  EXPECT_EQ(lines[0]["payload"]["done"], false);
}

// The provider page writes a new provider without createdAt or serviceType; the stored record
// gets both and the refresh finds it by its list and id.
TEST_F(ProvidersInvoke, AProviderSavedWithoutItsTimesOrTypeIsRefreshed) {
  if (!quarrow_test::secret_service_expected())
    GTEST_SKIP() << "needs a private D-Bus session with a keyring";
  // The edit starts from the current settings because update_settings is given the whole document.
  auto current = invoke.call("get_settings", "{}");
  ASSERT_EQ(current.exit_code, 0) << current.err;
  Json settings = Json::parse(current.out);
  settings["openaiCompatibleProviders"] = Json::array({{{"id", "openaiCompatible-1"},
                                                        {"name", "Stub"},
                                                        {"baseUrl", fake.origin() + "/oa"},
                                                        {"apiKey", "sk-new"},
                                                        {"enabled", true},
                                                        {"models", Json::array()}}});
  auto saved = invoke.call("update_settings", Json{{"settings", settings}}.dump());
  ASSERT_EQ(saved.exit_code, 0) << saved.err;
  // The saved record is read from the command's own answer, so the filled-in fields must already
  // be there and not only after the next load.
  const Json stored = Json::parse(saved.out)["settings"]["openaiCompatibleProviders"][0];
  EXPECT_EQ(stored["serviceType"], "openaiCompatible");
  EXPECT_TRUE(stored["createdAt"].is_string());
  fake.reply("GET /oa/v1/models", 200, R"({"data":[{"id":"stub-a"}]})");
  EXPECT_EQ(refresh("openaiCompatible", "openaiCompatible-1")["models"][0]["id"], "stub-a");
}

}  // namespace
