/*
 * Checks voice transcription in two layers: the plain choices of file extension, model and reply
 * text, and then the whole upload against a local fake HTTP provider. The upload tests put
 * provider entries into the store's settings, call transcribe_audio and compare its answer with
 * the requests the fake recorded. Settings must exist before an entry is added, which SetUp sees
 * to. Checks that fail before the upload are also expected to leave the fake's request list empty.
 */
#include "providers/transcription.hpp"

#include <gtest/gtest.h>

#include "chat/image_attachments.hpp"
#include "core/state_files.hpp"
#include "providers/fake_provider.hpp"
#include "records/record_kit.hpp"

namespace quarrow::providers {
namespace {

using namespace std::chrono_literals;
using quarrow_test::FakeProvider;
using quarrow_test::Json;
using records::ModelProviderConfig;
using records::ModelProviderModel;

TEST(TranscriptionChoices, ExtensionByMediaType) {
  // Parameters after the semicolon do not count: "mp4a" in the last case must not make it an m4a.
  // Case is ignored, and a type without an entry of its own, such as flac, falls back to webm.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"audio/webm;codecs=opus", "webm"},
      {"audio/mp4", "m4a"},
      {"audio/x-m4a", "m4a"},
      {"audio/mpeg", "mp3"},
      {"audio/MP3", "mp3"},
      {"audio/x-wav", "wav"},
      {"audio/ogg;codecs=opus", "ogg"},
      {"audio/flac", "webm"},
      {"video/webm;codecs=mp4a", "webm"},
  };
  for (const auto& [mime, extension] : cases) EXPECT_EQ(audio_file_extension(mime), extension) << mime;
}

TEST(TranscriptionChoices, ModelByPreferenceThenName) {
  // Uses the id as the display name too, since the choice is tested by id.
  auto models = [](std::vector<std::string> ids) {
    std::vector<ModelProviderModel> out;
    for (auto& id : ids) out.push_back({id, id, std::nullopt});
    return out;
  };
  // Preference beats list order: the transcribe model wins although Whisper stands first.
  EXPECT_EQ(choose_transcription_model(models({"Whisper-1", "gpt-4o-transcribe"})), "gpt-4o-transcribe");
  // The mini model ranks above the full one. Ids are compared without blanks and case, and the
  // answer is the preferred spelling, not the listed one.
  EXPECT_EQ(
      choose_transcription_model(models({"whisper-1", " GPT-4o-mini-transcribe ", "gpt-4o-transcribe"})),
      "gpt-4o-mini-transcribe");
  EXPECT_EQ(choose_transcription_model(models({"gpt-4o", "Whisper-1"})), "whisper-1");
  // With none of the preferred ids present, an id that contains "transcribe" is taken, trimmed but
  // in its own case, because the server has to recognise it.
  EXPECT_EQ(choose_transcription_model(models({"gpt-4o", " My-Transcribe-Large "})), "My-Transcribe-Large");
  // An empty model list still gives a usable name.
  EXPECT_EQ(choose_transcription_model({}), "whisper-1");
}

TEST(TranscriptionChoices, ReplyText) {
  // A body may be an object with "text", a JSON string or plain text that is not JSON at all.
  // Valid JSON of another shape is an error and is not passed on as plain text. The second column
  // holds either the text or the error message.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"text":"  hello there "})", "hello there"},
      {" Hello \n", "Hello"},
      {R"("  quoted ")", "quoted"},
      {R"({"text":"  "})", "The transcription API response did not contain text."},
      {R"({"text":5})", "The transcription API response did not contain text."},
      {R"(["a"])", "The transcription API response did not contain text."},
      {"   ", "The transcription API returned an empty response."},
  };
  for (const auto& [body, want] : cases) {
    auto got = transcription_reply_text(body);
    EXPECT_EQ(got.ok() ? *got : got.error(), want) << body;
  }
}

// Holds the settings store and the fake server. The test framework builds a new fixture for each
// test, so provider entries added in one do not show up in the next.
class Transcribe : public testing::Test {
 protected:
  core::AppStore store;
  FakeProvider fake;

  void SetUp() override {
    // The settings part has to be in place first, because add locks it through this pointer.
    store.settings = make_part<records::AppSettings>(core::default_app_settings("/w"));
    // A good default answer; a test that needs another one registers the same route again.
    fake.reply("POST /v1/audio/transcriptions", 200, R"({"text":" Hello from audio "})");
  }
  // Appends one provider entry. The order of calls matters to the tests, since the first enabled
  // entry is the one used.
  void add(std::string id, bool enabled, std::string base_url, std::string key,
           std::vector<std::string> model_ids = {}) {
    ModelProviderConfig p;
    p.id = std::move(id);
    p.service_type = "openaiCompatible";
    p.enabled = enabled;
    p.base_url = std::move(base_url);
    p.api_key = std::move(key);
    for (auto& m : model_ids) p.models.push_back({m, m, std::nullopt});
    // The guard lives until the function returns, so the lock is free again before a test starts a
    // transcription.
    auto guard = store.settings->lock();
    (*guard)->openai_compatible_providers.push_back(std::move(p));
  }
  Expected<TranscribeAudioReply> transcribe(std::string mime, std::string base64,
                                            std::optional<std::string> file_name = std::nullopt) {
    return transcribe_audio(store, {std::move(mime), std::move(base64), std::move(file_name)});
  }
};

TEST_F(Transcribe, UploadsTheFormAsTheServerReadsIt) {
  add("off", false, "http://127.0.0.1:1", "sk-off");
  // Blanks around the URL and the key and the slash at the end must go before use; the header and
  // target checks below rely on it. The entries around this one point at another port, so picking
  // either would leave the fake without a request.
  add("on", true, " " + fake.origin() + "/ ", " sk-voice ", {"Whisper-1", "gpt-4o-transcribe"});
  add("later", true, "http://127.0.0.1:1", "sk-later");
  auto got = transcribe("audio/webm;codecs=opus", "AAEC");
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(records::to_json_compact(*got), R"({"text":"Hello from audio"})");

  auto seen = fake.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["method"], "POST");
  EXPECT_EQ(seen[0]["target"], "/v1/audio/transcriptions");
  EXPECT_EQ(seen[0]["headers"]["authorization"], "Bearer sk-voice");
  // The boundary differs from request to request, so just the start of the header is compared.
  EXPECT_EQ(seen[0]["headers"]["content-type"].get<std::string>().rfind("multipart/form-data; boundary=", 0),
            0u);
  const Json& form = seen[0]["form"];
  // The count is asserted first because the lines below index into the parts.
  ASSERT_EQ(form.size(), 3u) << seen[0].dump();
  EXPECT_EQ(form[0]["name"], "file");
  EXPECT_EQ(form[0]["filename"], "voice-input.webm");
  EXPECT_EQ(form[0]["content_type"], "audio/webm;codecs=opus");
  // "AAEC" is base64 for the three bytes 00 01 02.
  EXPECT_EQ(form[0]["data_hex"], "000102");
  EXPECT_EQ(form[1]["name"], "model");
  EXPECT_EQ(form[1]["text"], "gpt-4o-transcribe");
  EXPECT_EQ(form[2]["name"], "response_format");
  EXPECT_EQ(form[2]["text"], "json");
}

TEST_F(Transcribe, NamesAndTypesOfTheFilePart) {
  // A base URL that already ends in /v1 must not get a second one; the fake answers only the path
  // with a single /v1.
  add("on", true, fake.origin() + "/v1", "sk");
  struct Case {
    std::string mime;
    std::optional<std::string> file_name;
    std::string want_type;
    std::string want_name;
  };
  // A blank type counts as audio/webm, and a blank file name is replaced by voice-input plus the
  // extension of the type. Given names and types are trimmed but otherwise kept, codecs included.
  const std::vector<Case> cases = {
      {"  ", std::nullopt, "audio/webm", "voice-input.webm"},
      {"audio/mp4", "  ", "audio/mp4", "voice-input.m4a"},
      {" audio/ogg;codecs=opus ", " memo.ogg ", "audio/ogg;codecs=opus", "memo.ogg"},
      // Quotes are escaped as browsers escape them in form data.
      {"audio/mpeg", "say \"hi\".mp3", "audio/mpeg", "say %22hi%22.mp3"},
  };
  for (const auto& c : cases) {
    // Forgets the previous case's request so that the count of one below holds in each round.
    fake.clear_requests();
    // Blanks and line breaks inside the base64 text are skipped.
    auto got = transcribe(c.mime, "AA\r\nE C", c.file_name);
    ASSERT_TRUE(got.ok()) << got.error();
    auto seen = fake.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["form"][0]["content_type"], c.want_type);
    EXPECT_EQ(seen[0]["form"][0]["filename"], c.want_name);
    EXPECT_EQ(seen[0]["form"][0]["data_hex"], "000102");
    // The provider lists no models, so the fallback model is sent.
    EXPECT_EQ(seen[0]["form"][1]["text"], "whisper-1");
  }
}

TEST_F(Transcribe, LargestRecordingIsSentOneByteMoreIsRefused) {
  add("on", true, fake.origin(), "sk");
  // The limit applies to the decoded bytes; the base64 text passed in is about a third longer and
  // must not be measured in its place.
  std::string audio(kMaxAudioBytes, '\x5a');
  auto sent = transcribe("audio/wav", chat::base64_encode(audio));
  ASSERT_TRUE(sent.ok()) << sent.error();
  auto seen = fake.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["form"][0]["size"], kMaxAudioBytes);
  EXPECT_EQ(seen[0]["form"][0]["filename"], "voice-input.wav");

  audio.push_back('\x5a');
  EXPECT_EQ(transcribe("audio/wav", chat::base64_encode(audio)).error(), "Audio must be 25MB or smaller.");
  // Still the one request from before: the larger recording was refused without contacting the
  // server.
  EXPECT_EQ(fake.requests().size(), 1u);
}

TEST_F(Transcribe, FailuresBeforeAndAfterTheUpload) {
  EXPECT_EQ(transcribe("audio/webm", "AAEC").error(),
            "Enable an OpenAI Compatible provider in Vendors before using voice input.");
  // A disabled entry is treated like no entry at all.
  add("off", false, fake.origin(), "sk");
  EXPECT_EQ(transcribe("audio/webm", "AAEC").error(),
            "Enable an OpenAI Compatible provider in Vendors before using voice input.");
  {
    // The copy in the Claude list keeps a good URL and key and is enabled, yet the error must
    // concern the OpenAI compatible entry, so the other list is not searched. The braces release
    // the lock before transcribe is called.
    auto guard = store.settings->lock();
    (*guard)->claude_providers = (*guard)->openai_compatible_providers;
    (*guard)->claude_providers[0].enabled = true;
    (*guard)->openai_compatible_providers[0].enabled = true;
    (*guard)->openai_compatible_providers[0].base_url = " ";
  }
  EXPECT_EQ(transcribe("audio/webm", "AAEC").error(),
            "The enabled OpenAI Compatible provider is missing a Base URL.");
  {
    auto guard = store.settings->lock();
    (*guard)->openai_compatible_providers[0].base_url = fake.origin();
    (*guard)->openai_compatible_providers[0].api_key = "\t";
  }
  EXPECT_EQ(transcribe("audio/webm", "AAEC").error(),
            "The enabled OpenAI Compatible provider is missing an API key.");
  {
    auto guard = store.settings->lock();
    (*guard)->openai_compatible_providers[0].api_key = "sk";
  }
  EXPECT_EQ(transcribe("audio/webm", "AA*C").error(), "Invalid base64 data.");
  // Blanks are skipped in base64, so this text decodes to nothing and is reported as missing audio
  // instead of bad data.
  EXPECT_EQ(transcribe("audio/webm", " \n").error(), "Audio data is required.");
  EXPECT_EQ(transcribe("audio", "AAEC").error(),
            "Invalid audio MIME type: the media type has no \"/\" and subtype");
  // The type is written into a header of the form part, where a line break would start another
  // header line, so it is refused before the upload.
  EXPECT_EQ(transcribe("audio/webm\r\nX-Evil: 1", "AAEC").error(),
            "Invalid audio MIME type: unexpected byte 0x0D after the subtype");
  // All the failures above happened before a request was sent.
  EXPECT_TRUE(fake.requests().empty());

  struct Reply {
    int status;
    std::string body;
    std::string want;
  };
  // An error status gives the status followed by the message from the body, or by "HTTP 500" when
  // the body is empty. A success status can still fail on a blank body or a blank text.
  for (const auto& r : std::vector<Reply>{
           {401, R"({"error":{"message":"Invalid key"}})", "401 Invalid key"},
           {500, "", "500 HTTP 500"},
           {200, "  ", "The transcription API returned an empty response."},
           {200, R"({"text":" "})", "The transcription API response did not contain text."},
           {200, "Hello", "Hello"},
       }) {
    fake.reply("POST /v1/audio/transcriptions", r.status, r.body);
    auto got = transcribe("audio/webm", "AAEC");
    EXPECT_EQ(got.ok() ? got->text : got.error(), r.want) << r.body;
  }
}

TEST_F(Transcribe, WaitLimitIsAParameter) {
  add("on", true, fake.origin(), "sk");
  // The answer takes 1800 ms against a limit of one second, so the call has to give up before it
  // arrives.
  fake.route("POST /v1/audio/transcriptions",
             {{"status", 200}, {"body", R"({"text":"late"})"}, {"delay_ms", 1800}});
  auto got = transcribe_audio_within(store, {"audio/webm", "AAEC", std::nullopt}, 1s);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "error sending request for url (" + fake.url("/v1/audio/transcriptions") +
                             "): operation timed out: no data for 1000 ms");
}

}  // namespace
}  // namespace quarrow::providers
