// Provider chat requests: the three request bodies, and whole exchanges with
// the fake provider streaming in each dialect.

#include "providers/provider_chat.hpp"

#include <regex>

#include <gtest/gtest.h>

#include "platform/recording_event_sink.hpp"
#include "providers/fake_provider.hpp"
#include "records/record_kit.hpp"

namespace quarrow::providers {
namespace {

using namespace std::chrono_literals;
using quarrow_test::FakeProvider;
using quarrow_test::Json;
using records::ModelProviderConfig;

// The id is built from the role alone, so two messages with the same role in one conversation
// share an id. The bodies checked below carry no message ids.
ApiChatMessage message(std::string role, std::string content,
                       std::optional<std::vector<chat::ApiChatAttachment>> attachments = std::nullopt) {
  ApiChatMessage m;
  // Must come before the next line, which moves `role` away.
  m.id = "m-" + role;
  m.role = std::move(role);
  m.content = std::move(content);
  m.timestamp = "2026-01-01T00:00:00Z";
  m.attachments = std::move(attachments);
  return m;
}

chat::ApiChatAttachment attachment(std::string kind, std::string name, std::string source) {
  // A braced list is evaluated left to right, so the id reads `name` before the third element
  // moves it away.
  return {"a-" + name, std::move(kind), std::move(name), std::nullopt, std::move(source), std::nullopt};
}

// The selection names provider "p1", the same id that the fixture's `provider()` sets.
ApiChatRequest request_of(std::string service_type, std::vector<ApiChatMessage> messages,
                          std::string model = "model-x") {
  return ApiChatRequest{{std::move(service_type), "p1", std::move(model)}, std::move(messages), "st"};
}

// Folds both outcomes into one string, so a refusal is compared by the same kind of check as a
// body, and an unexpected error shows its text in the mismatch.
std::string body_text(const Expected<Json>& body) {
  return body ? records::to_json_compact(*body) : body.error();
}

// The second user turn has blank text and just a file reference, so it counts as empty and is
// dropped, while " Hi " is kept in trimmed form. "Use English." comes after the user turn in the
// conversation but still joins the one system text, separated by a blank line.
TEST(ProviderChatBodies, ConversationRules) {
  // System texts are joined; other roles and empty turns are left out.
  const std::vector<ApiChatMessage> conversation = {
      message("system", " Be brief. "),
      message("system", "  "),
      message("user", "  ", std::vector{attachment("fileReference", "notes.md", "/tmp/notes.md")}),
      message("user", " Hi "),
      message("tool", "ignored"),
      message("system", "Use English."),
      message("assistant", "Hello"),
  };
  // The system text becomes the first message. The model name " m " goes out with its spaces: the
  // body builder does not trim it. The strings are compared byte for byte, so key order counts
  // too.
  EXPECT_EQ(
      body_text(build_openai_chat_body(request_of("openaiCompatible", conversation, " m "))),
      R"({"messages":[{"content":"Be brief.\n\nUse English.","role":"system"},{"content":"Hi","role":"user"},)"
      R"({"content":"Hello","role":"assistant"}],"model":" m ","stream":true})");
  // Here the system text is a top-level field beside the turns instead of a message, and a
  // `max_tokens` value is sent although the request names none.
  EXPECT_EQ(
      body_text(build_anthropic_chat_body(request_of("claude", conversation))),
      R"({"max_tokens":4096,"messages":[{"content":"Hi","role":"user"},{"content":"Hello","role":"assistant"}],)"
      R"("model":"model-x","stream":true,"system":"Be brief.\n\nUse English."})");
  // The assistant's role is renamed to "model". The body has neither a model name nor a stream
  // flag, because this dialect puts both in the request path, as the route in `kDialects` shows.
  EXPECT_EQ(
      body_text(build_gemini_chat_body(request_of("gemini", conversation))),
      R"({"contents":[{"parts":[{"text":"Hi"}],"role":"user"},{"parts":[{"text":"Hello"}],"role":"model"}],)"
      R"("systemInstruction":{"parts":[{"text":"Be brief.\n\nUse English."}]}})");

  // Only system messages: no turns (OpenAI-compatible: the system message alone).
  const std::vector<ApiChatMessage> system_only = {message("system", "S")};
  EXPECT_EQ(body_text(build_openai_chat_body(request_of("openaiCompatible", system_only))),
            R"({"messages":[{"content":"S","role":"system"}],"model":"model-x","stream":true})");
  // The messages array stays in the body even when it is empty.
  EXPECT_EQ(body_text(build_anthropic_chat_body(request_of("claude", system_only))),
            R"({"max_tokens":4096,"messages":[],"model":"model-x","stream":true,"system":"S"})");
  // Without a system message the `systemInstruction` key is left out altogether, not sent empty.
  EXPECT_EQ(body_text(build_gemini_chat_body(request_of("gemini", {message("user", "x")}))),
            R"({"contents":[{"parts":[{"text":"x"}],"role":"user"}]})");
}

TEST(ProviderChatBodies, ImagesInEachKindsOrder) {
  // The file reference between the images names a path under /nowhere, yet all three bodies are
  // built without an error and without a trace of it. The two images keep their order around it.
  const std::vector<ApiChatMessage> two_images = {
      message("user", "Look",
              std::vector{attachment("image", "a.png", "data:image/png;base64,QUFB"),
                          attachment("fileReference", "b.txt", "/nowhere/b.txt"),
                          attachment("image", "c.jpg", "data:image/jpeg;base64,Q0ND")})};
  // Text comes first, and each data URL is passed on whole.
  EXPECT_EQ(body_text(build_openai_chat_body(request_of("openaiCompatible", two_images))),
            R"({"messages":[{"content":[{"text":"Look","type":"text"},)"
            R"({"image_url":{"url":"data:image/png;base64,QUFB"},"type":"image_url"},)"
            R"({"image_url":{"url":"data:image/jpeg;base64,Q0ND"},"type":"image_url"}],"role":"user"}],)"
            R"("model":"model-x","stream":true})");
  // Images come before the text here. Each data URL is split at its marks:
  // "data:image/png;base64,QUFB" gives the media type "image/png" and the data "QUFB".
  EXPECT_EQ(body_text(build_anthropic_chat_body(request_of("claude", two_images))),
            R"({"max_tokens":4096,"messages":[{"content":[)"
            R"({"source":{"data":"QUFB","media_type":"image/png","type":"base64"},"type":"image"},)"
            R"({"source":{"data":"Q0ND","media_type":"image/jpeg","type":"base64"},"type":"image"},)"
            R"({"text":"Look","type":"text"}],"role":"user"}],"model":"model-x","stream":true})");
  // Text first again, with the data URL split as for Anthropic but under the key `mime_type`.
  EXPECT_EQ(
      body_text(build_gemini_chat_body(request_of("gemini", two_images))),
      R"({"contents":[{"parts":[{"text":"Look"},{"inline_data":{"data":"QUFB","mime_type":"image/png"}},)"
      R"({"inline_data":{"data":"Q0ND","mime_type":"image/jpeg"}}],"role":"user"}]})");

  // A web address: a URL source for Anthropic, an image_url for the others,
  // refused by Gemini; an image without text sends no text part.
  const std::vector<ApiChatMessage> remote = {
      message("user", " ", std::vector{attachment("image", "cat.png", "https://example.test/cat.png")})};
  // The text is blank, but the image keeps the turn alive, unlike the blank turn with a file
  // reference in `ConversationRules`.
  EXPECT_EQ(
      body_text(build_openai_chat_body(request_of("openaiCompatible", remote))),
      R"({"messages":[{"content":[{"image_url":{"url":"https://example.test/cat.png"},"type":"image_url"}],)"
      R"("role":"user"}],"model":"model-x","stream":true})");
  EXPECT_EQ(
      body_text(build_anthropic_chat_body(request_of("claude", remote))),
      R"({"max_tokens":4096,"messages":[{"content":[{"source":{"type":"url","url":"https://example.test/cat.png"},)"
      R"("type":"image"}],"role":"user"}],"model":"model-x","stream":true})");
  // The refusal names the attachment by its name, not by its address.
  EXPECT_EQ(body_text(build_gemini_chat_body(request_of("gemini", remote))),
            "Gemini generateContent requires local/base64 image data for `cat.png`.");
  // A load failure is the loader's own text.
  EXPECT_EQ(
      body_text(build_openai_chat_body(request_of(
          "openaiCompatible",
          {message("user", "x", std::vector{attachment("image", "gone.png", "/nowhere/gone.png")})}))),
      body_text(Expected<Json>(
          chat::load_image_attachment(attachment("image", "gone.png", "/nowhere/gone.png")).take_error())));
}

// ---- whole exchanges ----

struct Dialect {
  // Goes into both the provider's settings and the request's selection.
  std::string service_type;
  std::string name;  // the fake's dialect
  // Method and path as the fake matches them. The query is not part of it: the Gemini request
  // arrives with "?alt=sse" added and still finds its route.
  std::string route;
  // With an empty base the client has to add the version segment itself, as in
  // "/v1/chat/completions". With "/api/v1" it must not add a second one, and the request goes to
  // "/api/v1/messages".
  std::string base;  // the provider's base URL below the fake's origin
};

// Tests pick entries by position (0 OpenAI-compatible, 1 Anthropic, 2 Gemini), so a new entry
// belongs at the end.
const std::vector<Dialect> kDialects = {
    {"openaiCompatible", "openai", "POST /v1/chat/completions", ""},
    {"claude", "anthropic", "POST /api/v1/messages", "/api/v1"},
    {"gemini", "gemini", "POST /v1beta/models/gem%2Fx:streamGenerateContent", ""},
};

// A test scripts the fake with `stream()`, runs `chat()`, then reads the sink through `events()`
// or `chunks()`. GoogleTest builds a new fixture for each test, but a loop inside one test shares
// the fake and the sink across its passes.
class ProviderChat : public testing::Test {
 protected:
  FakeProvider fake;
  RecordingEventSink sink;

  // The key is padded with spaces to show that it is trimmed before use. "gem/x" has a blank
  // label, so the reply's label falls back to the model's name "Gem X", while "model-x" shows its
  // own label.
  ModelProviderConfig provider(const Dialect& d) {
    ModelProviderConfig p;
    p.id = "p1";
    p.service_type = d.service_type;
    p.name = "Fake " + d.name;
    p.base_url = fake.origin() + d.base;
    p.api_key = " key-" + d.name + " ";
    p.models = {{"other", "Other", std::nullopt}, {"gem/x", "Gem X", " "}, {"model-x", "Model X", "Label X"}};
    return p;
  }
  // Gemini gets the model with a slash in its id, because its id becomes part of the path and has
  // to be escaped there.
  ApiChatRequest request(const Dialect& d) {
    return request_of(d.service_type, {message("user", "Say hello")},
                      d.name == "gemini" ? "gem/x" : "model-x");
  }
  // Has to run before `chat()`. Tests call it again for a route already set and rely on the new
  // script being served next.
  void stream(const Dialect& d, Json events, Json options = Json::object()) {
    options["dialect"] = d.name;
    options["events"] = std::move(events);
    fake.route(d.route, Json{{"sse", std::move(options)}});
  }
  // `wait` limits each wait for data; the default leaves ample room for scripts without delays.
  Expected<ApiChatReplyMessage> chat(const Dialect& d, std::chrono::milliseconds wait = 10s) {
    return stream_provider_chat_within(&sink, provider(d), request(d), wait);
  }
  std::vector<Json> events() {
    std::vector<Json> out;
    for (const auto& e : sink.events_named(kApiChatStreamEvent.name))
      out.push_back(Json::parse(e.payload_json));
    return out;
  }
  // The final event has an empty chunk, so a list ending in "" means the reply was completed, and
  // a list without it means the stream was cut short.
  std::vector<std::string> chunks() {
    std::vector<std::string> out;
    for (const auto& e : events()) out.push_back(e["chunk"]);
    return out;
  }
};

TEST_F(ProviderChat, EachDialectStreamsAndAnswers) {
  const Json script =
      Json::parse(R"([{"thinking":"A"},{"text":"Hel"},{"text":"lo"},{"usage":{"input":12,"output":7}}])");
  for (const auto& d : kDialects) {
    SCOPED_TRACE(d.name);
    // Without these two resets the second dialect would also see the first one's events and
    // requests, and the counts below would fail.
    sink.clear();
    fake.clear_requests();
    // Gemini repeats the whole text so far; the answer is the same.
    stream(d, script, Json{{"cumulative", d.name == "gemini"}, {"crlf", d.name == "openai"}});
    auto reply = chat(d);
    ASSERT_TRUE(reply.ok()) << reply.error();

    // Reasoning is emitted as a chunk like text, while the usage event adds none. For Gemini the
    // fake sends "Hel" and then "Hello", so the second chunk has to be cut down to the new part,
    // "lo".
    EXPECT_EQ(chunks(), (std::vector<std::string>{"A", "Hel", "lo", ""}));
    const Json last = events().back();
    EXPECT_EQ(last["done"], true);
    EXPECT_TRUE(last["durationMs"].is_number_unsigned());
    EXPECT_EQ(last["content"], "Hello");
    EXPECT_EQ(events()[1]["done"], false);

    // The id is a random (version 4) UUID behind a prefix: the third group starts with 4 and the
    // fourth with 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(
        reply->id, std::regex("api-msg-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << reply->id;
    // The event and the returned message must carry the same id, so a listener can match them.
    EXPECT_EQ(last["messageId"], reply->id);
    EXPECT_EQ(reply->role, "assistant");
    EXPECT_EQ(reply->content, "Hello");
    // The raw text keeps the reasoning inside think tags ahead of the answer; `content` above has
    // the answer alone.
    EXPECT_EQ(reply->raw_content, "<think>\nA\n</think>\n\nHello");
    EXPECT_EQ(reply->content_format, "plain");
    EXPECT_EQ(records::to_json_compact(*reply->blocks),
              R"([{"kind":"reasoning","text":"A"},{"kind":"text","text":"Hello","format":"plain"}])");
    EXPECT_FALSE(reply->error);
    EXPECT_EQ(reply->duration_ms, last["durationMs"].get<std::uint64_t>());
    // Anthropic reports the output count only (its input count sits inside message_start).
    const std::uint64_t prompt = d.name == "anthropic" ? 3 : 12;  // "Say hello": nine characters
    // Where no input count is read, the prompt tokens are estimated from the text, which gives 3
    // here. The total then uses the estimate: 3 + 7 = 10 for Anthropic, against 12 + 7 = 19 for
    // the others.
    EXPECT_EQ(reply->prompt_tokens, prompt);
    EXPECT_EQ(reply->completion_tokens, 7u);
    EXPECT_EQ(reply->total_tokens, prompt + 7);
    EXPECT_EQ(last["totalTokens"], prompt + 7);
    const ApiChatGenerationMeta& meta = *reply->generation_meta;
    EXPECT_EQ(meta.provider_name, "Fake " + d.name);
    EXPECT_EQ(meta.model_label, d.name == "gemini" ? "Gem X" : "Label X");
    // Equal times are allowed, since an exchange with the fake can finish within one clock step.
    EXPECT_LE(*meta.requested_at, *meta.completed_at);

    const auto seen = fake.requests();
    // An assertion, not an expectation, because `seen[0]` is read next.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["method"], "POST");
    EXPECT_EQ(seen[0]["headers"]["content-type"], "application/json");
    const Json headers = seen[0]["headers"];
    if (d.name == "openai") {
      // The key was configured as " key-openai ", so this also checks the trimming.
      EXPECT_EQ(headers["authorization"], "Bearer key-openai");
    } else if (d.name == "anthropic") {
      EXPECT_EQ(headers["x-api-key"], "key-anthropic");
      EXPECT_EQ(headers["anthropic-version"], "2023-06-01");
      EXPECT_EQ(seen[0]["target"], "/api/v1/messages");
    } else {
      // Unescaped, the slash in "gem/x" would split the model id into two path segments.
      EXPECT_EQ(seen[0]["target"], "/v1beta/models/gem%2Fx:streamGenerateContent?alt=sse");
      EXPECT_EQ(headers["x-goog-api-key"], "key-gemini");
    }
    EXPECT_FALSE(d.name != "openai" && headers.contains("authorization"));
  }
}

TEST_F(ProviderChat, ChecksAndFailures) {
  const Dialect& openai = kDialects[0];
  // Success is turned into "ok", so a call that wrongly succeeds shows up as a plain mismatch.
  auto failure = [&](ModelProviderConfig p, ApiChatRequest r) {
    auto got = stream_provider_chat_within(&sink, p, r, 10s);
    return got ? std::string("ok") : got.error();
  };
  // Each check spoils one field of an otherwise valid pair and then restores it, so that just one
  // rule can be the cause of the error.
  ModelProviderConfig p = provider(openai);
  ApiChatRequest r = request(openai);
  p.base_url = " ";
  EXPECT_EQ(failure(p, r), "Provider base URL is required.");
  p = provider(openai);
  p.api_key = "\t";
  EXPECT_EQ(failure(p, r), "Provider API key is required.");
  r.selection.model_id = "  ";
  EXPECT_EQ(failure(provider(openai), r), "Model is required.");
  r = request(openai);
  r.selection.service_type = "Claude";
  // The name is matched with its case: "claude" is known, "Claude" is not. The provider's own type
  // is still valid here, so it is the request's that is checked.
  EXPECT_EQ(failure(provider(openai), r), "Unsupported service type: Claude");
  // All four checks come before anything is sent.
  EXPECT_TRUE(fake.requests().empty());

  fake.reply(openai.route, 401, R"({"error":{"message":"Invalid key"}})");
  EXPECT_EQ(failure(provider(openai), request(openai)), "401 Invalid key");

  // A stream without text: no final event.
  stream(openai, Json::parse(R"([{"usage":{"input":1,"output":0}}])"));
  EXPECT_EQ(failure(provider(openai), request(openai)), "Provider returned an empty response.");
  // The sink has not been cleared since the test began, so this covers the failures above as well.
  EXPECT_TRUE(events().empty());

  // An error after text arrived ends the request; what was emitted stays.
  for (const auto& d : kDialects) {
    SCOPED_TRACE(d.name);
    sink.clear();
    stream(d, Json::parse(R"([{"text":"Hel"},{"error":{"type":"overloaded_error","message":"Overloaded"}},
      {"text":"lo"}])"));
    // An error inside the stream gives its message alone, without the status that an error reply
    // puts in front ("401 Invalid key").
    EXPECT_EQ(failure(provider(d), request(d)), "Overloaded");
    // "lo" comes after the error and is dropped, and there is no closing empty chunk.
    EXPECT_EQ(chunks(), (std::vector<std::string>{"Hel"}));
  }
}

TEST_F(ProviderChat, ReasoningOnly) {
  const Dialect& anthropic = kDialects[1];
  stream(anthropic, Json::parse(R"([{"thinking":"Hmm"},{"thinking":"."}])"));
  auto reply = chat(anthropic);
  // Reasoning without text counts as an answer, unlike the stream with nothing but usage in
  // `ChecksAndFailures`.
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply->content, "");
  // The two pieces are joined into one block, and no blank line follows the closing tag when there
  // is no answer after it.
  EXPECT_EQ(reply->raw_content, "<think>\nHmm.\n</think>");
  EXPECT_EQ(records::to_json_compact(*reply->blocks), R"([{"kind":"reasoning","text":"Hmm."}])");
}

// The wait limit bounds each wait for more data, not the whole reply.
TEST_F(ProviderChat, ATrickleSlowerThanTheWaitLimit) {
  const Dialect& gemini = kDialects[2];
  // Each event comes under half the limit after the one before; twelve of them
  // take twice the limit.
  constexpr auto kLimit = 2s;
  Json events = Json::array();
  std::string whole;
  for (int i = 0; i < 12; ++i) {
    events.push_back({{"text", std::to_string(i)}});
    whole += std::to_string(i);
  }
  // Even if the first event comes at once, the eleven gaps of 400 ms make 4.4 s, more than twice
  // the 2 s limit.
  stream(gemini, events, {{"interval_ms", 400}});
  const auto started = std::chrono::steady_clock::now();
  auto reply = chat(gemini, kLimit);
  ASSERT_TRUE(reply.ok()) << reply.error();
  // Guards the test itself: a faster fake would let the reply pass without the limit being put to
  // use.
  EXPECT_GT(std::chrono::steady_clock::now() - started, 2 * kLimit);
  EXPECT_EQ(reply->content, whole);
}

TEST_F(ProviderChat, AStallLongerThanTheWaitLimit) {
  const Dialect& gemini = kDialects[2];
  // "lo" is held back for 2.5 s against a limit of 1 s, so the wait runs out after "Hel" has been
  // emitted.
  stream(gemini, Json::parse(R"([{"text":"Hel"},{"text":"lo","delay_ms":2500}])"));
  auto reply = chat(gemini, 1s);
  ASSERT_FALSE(reply.ok());
  const std::string url = fake.origin() + "/v1beta/models/gem%2Fx:streamGenerateContent";
  // `rfind` with position 0 tests for a prefix. What follows the address is left open, and the
  // address is given without its query.
  EXPECT_EQ(reply.error().rfind("error reading response body from url (" + url + "): ", 0), 0u)
      << reply.error();
  // The API key must not leak into an error text.
  EXPECT_EQ(reply.error().find("key-gemini"), std::string::npos);
  EXPECT_EQ(chunks(), (std::vector<std::string>{"Hel"}));
}

// One event that never ends, as one line or as many, ends the reply.
TEST_F(ProviderChat, AnEndlessEventEnds) {
  const Dialect& openai = kDialects[0];
  // The first piece has no line break, so the line itself grows without end. The second is a full
  // line of 1007 bytes, but the blank line that would close the event does not come.
  for (const std::string& piece : {std::string(64 * 1024, 'x'), "data: " + std::string(1000, 'x') + "\n"}) {
    fake.route(openai.route, {{"status", 200},
                              {"headers", {{"Content-Type", "text/event-stream"}}},
                              {"endless", {{"head", "data: "}, {"piece", piece}}}});
    // The wait limit cannot end this reply, because data keeps arriving; the size limit has to.
    // With 64 KiB pieces, 8 MiB is reached after about 128 of them.
    auto reply = chat(openai);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), "stream event is larger than 8 MiB");
  }
}

}  // namespace
}  // namespace quarrow::providers
