// Server-sent events read from body pieces and handled in each dialect, the
// "api-chat-stream" events they give, and the counting helpers.

#include "providers/stream_events.hpp"

#include <gtest/gtest.h>

#include "platform/recording_event_sink.hpp"
#include "providers/sse_reader.hpp"
#include "records/record_kit.hpp"

namespace quarrow::providers {
namespace {

using records::Json;

using Handler = Status (*)(ProviderStreamState&, PendingSseEvent&, const ChatStreamTarget&);

// What one run leaves behind. After a failure, state and events still hold what was handled before
// it, so a test can check both the error and the partial reply.
struct Read {
  Status status;
  ProviderStreamState state;
  std::vector<Json> events;
  // The chunks of the events, in order.
  std::vector<std::string> chunks() const {
    // Payloads are kept as parsed JSON and the text is pulled out here; a chunk that is not a
    // string throws in the conversion and fails the test.
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e["chunk"]);
    return out;
  }
};

// Feeds the pieces as the body arrives, then ends it.
Read read_stream(Handler handler, const std::vector<std::string>& pieces,
                 std::optional<std::string> stream_id = "st") {
  // The sink and the request are locals whose addresses go into the target, so they must stay
  // alive until the reader has finished.
  RecordingEventSink sink;
  ApiChatRequest request;
  request.stream_id = std::move(stream_id);
  const ChatStreamTarget target{&sink, &request, "api-msg-1"};
  Read read;
  // The handler's status goes back to the reader, which hands it on from feed or finish; that is
  // how a dialect error reaches read.status.
  SseReader reader([&](PendingSseEvent& event) { return handler(read.state, event, target); });
  for (const auto& piece : pieces) {
    read.status = reader.feed(piece);
    // Stopping here keeps the first failure as the result, and the pieces after it are never fed.
    if (!read.status) break;
  }
  // An event without a closing blank line is handled in finish, so finish runs even when all
  // pieces were taken. After a failure it is skipped, since its status would replace the error.
  if (read.status) read.status = reader.finish();
  // Payloads are read from the sink after the run, in the order they were emitted, and events
  // under other names are left out.
  for (const auto& e : sink.events_named(kApiChatStreamEvent.name))
    read.events.push_back(Json::parse(e.payload_json));
  return read;
}

// Wraps a delta object into one complete event with its closing blank line: {"content":"x"}
// becomes a data line holding {"choices":[{"index":0,"delta":{"content":"x"}}]}.
std::string openai(const std::string& delta) {
  return R"(data: {"choices":[{"index":0,"delta":)" + delta + "}]}\n\n";
}

TEST(SseReading, LinesEventsAndTheEndOfTheBody) {
  // Two data lines are one payload joined by "\n"; CRLF ends lines as LF does;
  // comments, ids and short lines are passed over; an event split between
  // reads waits for its blank line; the last event needs none.
  auto r = read_stream(handle_openai_stream_event,
                       {": comment\nid: 7\nretry: 10\ndata: {\"choices\":[{\"delta\":\r\n",
                        "data: {\"content\":\"A\"}}]}\r\n\r\n", "data:", R"({"choices":[{"delta":{"content")",
                        ":\"B\"}}]}\n\n", "da\n\n", R"(data:   {"choices":[{"delta":{"content":"C"}}]})"});
  ASSERT_TRUE(r.status) << r.status.error();
  // A comes from the two joined data lines, where the newline between them is plain JSON
  // whitespace. B is spread over three pieces, the first of which is a bare "data:". C has no line
  // end at all and arrives through finish.
  EXPECT_EQ(r.chunks(), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(r.state.content, "ABC");

  // "[DONE]" (with blanks around it) ends nothing: later events still count.
  r = read_stream(handle_openai_stream_event, {openai(R"({"content":"x"})"), "data:  [DONE]  \n\n",
                                               openai(R"({"content":"y"})"), "data: [DONE]\n\n"});
  ASSERT_TRUE(r.status) << r.status.error();
  EXPECT_EQ(r.state.content, "xy");

  // The end marker is matched by case. In small letters it is taken for a payload, fails to decode
  // as JSON and ends the stream, while the event sent for "x" stays.
  r = read_stream(handle_openai_stream_event, {openai(R"({"content":"x"})"), "data: [done]\n\n"});
  ASSERT_FALSE(r.status);
  // rfind with position 0 is a prefix test; the decoder's own wording after the prefix is left
  // open.
  EXPECT_EQ(r.status.error().rfind("Failed to decode OpenAI stream payload: ", 0), 0u) << r.status.error();
  EXPECT_EQ(r.events.size(), 1u);

  // The byte 0xFF cannot occur in UTF-8, so the stream fails with its own message instead of a
  // JSON decoding error.
  r = read_stream(handle_openai_stream_event,
                  {"data: {\"choices\":[{\"delta\":{\"content\":\"\xff\"}}]}\n\n"});
  EXPECT_EQ(r.status.error(), kStreamNotUtf8);
}

TEST(SseReading, AnEventNameDoesNotCarryOver) {
  // The payload has no top-level "type", so the event name alone can tell the handler what it is.
  const std::string delta = R"(data: {"delta":{"type":"text_delta","text":"x"}})";
  // The first event has a name but no data, and its blank line drops the name. The nameless delta
  // after it therefore gives nothing. The last two pieces form one event, its name padded with
  // blanks, and give the single "x"; a name that carried over would give two.
  auto r = read_stream(handle_anthropic_stream_event, {"event: content_block_delta\n\n", delta + "\n\n",
                                                       "event:  content_block_delta \n", delta + "\n\n"});
  ASSERT_TRUE(r.status) << r.status.error();
  EXPECT_EQ(r.chunks(), (std::vector<std::string>{"x"}));
}

TEST(StreamDialects, OpenAiDeltas) {
  // A "content" key hides "text" even when it is null, so "ignored" never shows, while "t" is read
  // because its delta has no "content". A list of text parts is joined to "ab", "reasoning" serves
  // as well as "reasoning_content", and an empty choices list is accepted without an event.
  auto r = read_stream(
      handle_openai_stream_event,
      {openai(R"({"reasoning_content":"Let me think","content":"Hi"})"),
       openai(R"({"content":null,"text":"ignored"})"),
       openai(R"({"content":[{"type":"text","text":"a"},{"type":"text","text":"b"}]})"),
       openai(R"({"reasoning":"R2","text":"t"})"),
       R"(data: {"choices":[]})"
       "\n\n",
       R"(data: {"choices":[{"finish_reason":"stop"}],"usage":{"prompt_tokens":9,"completion_tokens":4,"total_tokens":13}})"
       "\n\n"});
  ASSERT_TRUE(r.status) << r.status.error();
  // An event with both parts gives its reasoning, then its answer; each carries
  // only its own text, never the reply so far.
  EXPECT_EQ(r.chunks(), (std::vector<std::string>{"Let me think", "Hi", "ab", "R2", "t"}));
  std::vector<bool> reasoning;
  // A missing flag is read as false, so answer events may leave it out.
  for (const auto& e : r.events) reasoning.push_back(e.value("reasoning", false));
  EXPECT_EQ(reasoning, (std::vector<bool>{true, false, false, true, false}));
  const Json& first = r.events[0];
  EXPECT_EQ(first["streamId"], "st");
  EXPECT_EQ(first["messageId"], "api-msg-1");
  EXPECT_EQ(first["done"], false);
  // Counts, blocks and the text so far must stay out of the chunk events even though the stream
  // did report usage; the usage is found in the state instead.
  for (const Json& e : r.events)
    for (const char* key : {"rawContent", "content", "contentFormat", "blocks", "durationMs", "promptTokens",
                            "completionTokens", "totalTokens"})
      EXPECT_FALSE(e.contains(key)) << key;
  EXPECT_EQ(r.state.reasoning, "Let me thinkR2");
  // The state joins the answer parts in order, "Hi", "ab" and "t", and keeps them apart from the
  // reasoning.
  EXPECT_EQ(r.state.content, "Hiabt");
  // The usage stands beside a choice that has no delta, so it must be read even when the event
  // brings no text.
  EXPECT_EQ(r.state.usage.prompt_tokens, 9u);
  EXPECT_EQ(r.state.usage.total_tokens, 13u);
}

TEST(StreamDialects, AnthropicEventsByName) {
  // Builds a named event; the handler goes by this name, as most payloads below have no "type" of
  // their own.
  auto event = [](const std::string& name, const std::string& data) {
    return "event: " + name + "\ndata: " + data + "\n\n";
  };
  // Text that comes with a block's start counts like a delta, so "Hel" and "lo" make "Hello". A
  // signature, a text that is the number 5 and a ping that looks like a text delta must all pass
  // without a chunk and without an error.
  auto r = read_stream(
      handle_anthropic_stream_event,
      {event("message_start", R"({"type":"message_start","message":{"usage":{"input_tokens":25}}})"),
       event("content_block_start", R"({"content_block":{"type":"thinking","thinking":"A"}})"),
       event("content_block_delta", R"({"delta":{"type":"thinking_delta","thinking":"B"}})"),
       event("content_block_delta", R"({"delta":{"type":"signature_delta","signature":"zz"}})"),
       event("content_block_delta",
             R"({"type":"content_block_delta","delta":{"type":"text_delta","text":5}})"),
       event("content_block_start", R"({"content_block":{"type":"text","text":"Hel"}})"),
       event("content_block_delta", R"({"delta":{"type":"text_delta","text":"lo"}})"),
       event("ping", R"({"delta":{"type":"text_delta","text":"no"}})"),
       event("message_delta", R"({"delta":{"stop_reason":"end_turn"},"usage":{"output_tokens":15}})")});
  ASSERT_TRUE(r.status) << r.status.error();
  EXPECT_EQ(r.chunks(), (std::vector<std::string>{"A", "B", "Hel", "lo"}));
  EXPECT_EQ(r.state.reasoning, "AB");
  EXPECT_EQ(r.state.content, "Hello");
  EXPECT_EQ(r.state.usage.completion_tokens, 15u);
  EXPECT_FALSE(r.state.usage.prompt_tokens);  // message_start keeps its usage inside "message"
}

TEST(StreamDialects, GeminiWholeOrIncrementalText) {
  // Wraps a parts list into one complete event with a single candidate.
  auto chunk = [](const std::string& parts) {
    return R"(data: {"candidates":[{"content":{"parts":)" + parts + "}}]}\n\n";
  };
  // The second event either repeats the whole text so far or brings just the new part. "Hello"
  // starts with the stored "Hel", so its remainder "lo" is sent; a plain "lo" is sent as it
  // stands. Both must give the same chunks and state.
  for (const char* second : {R"([{"text":"Hello"}])", R"([{"text":"lo"}])"}) {
    auto r = read_stream(handle_gemini_stream_event, {chunk(R"([{"text":"Hel"}])"), chunk(second)});
    ASSERT_TRUE(r.status) << r.status.error();
    EXPECT_EQ(r.chunks(), (std::vector<std::string>{"Hel", "lo"})) << second;
    EXPECT_EQ(r.state.content, "Hello");
  }
  // A part is reasoning when "thought" is true; false and missing both mean answer text. Answer
  // parts of one event are joined, so "a" and "b" give one chunk "ab", and the empty and the
  // numeric text add nothing.
  auto r = read_stream(
      handle_gemini_stream_event,
      {chunk(
           R"([{"text":"T","thought":true},{"text":"a","thought":false},{"text":"b"},{"text":""},{"text":7}])"),
       R"(data: {"candidates":[{"content":{"parts":[]}}],"usageMetadata":{"promptTokenCount":3,"candidatesTokenCount":2}})"
       "\n\n"});
  ASSERT_TRUE(r.status) << r.status.error();
  EXPECT_EQ(r.chunks(), (std::vector<std::string>{"T", "ab"}));
  EXPECT_EQ(r.state.reasoning, "T");
  EXPECT_EQ(r.state.content, "ab");
  // No total is reported here, so it is the sum of the two counts, 3 + 2.
  EXPECT_EQ(r.state.usage.total_tokens, 5u);
}

TEST(StreamDialects, AnErrorInTheStreamEndsIt) {
  auto anthropic = read_stream(
      handle_anthropic_stream_event,
      {"event: content_block_delta\ndata: {\"delta\":{\"type\":\"text_delta\",\"text\":\"Hel\"}}\n\n",
       "event: error\ndata: "
       "{\"type\":\"error\",\"error\":{\"type\":\"overloaded_error\",\"message\":\"Overloaded\"}}"
       "\n\n",
       "event: content_block_delta\ndata: {\"delta\":{\"type\":\"text_delta\",\"text\":\"lo\"}}\n\n"});
  // The message inside the error object becomes the whole status text. The delta after it is never
  // fed, so "Hel" stays the last chunk.
  EXPECT_EQ(anthropic.status.error(), "Overloaded");
  EXPECT_EQ(anthropic.chunks(), (std::vector<std::string>{"Hel"}));

  // This dialect has no event names, so the error is recognised by the "error" member of the
  // payload.
  auto openai_error = read_stream(handle_openai_stream_event, {openai(R"({"content":"Hel"})"),
                                                               R"(data: {"error":{"message":"Rate limited"}})"
                                                               "\n\n"});
  EXPECT_EQ(openai_error.status.error(), "Rate limited");
  auto gemini =
      read_stream(handle_gemini_stream_event, {R"(data: {"error":{"code":500,"message":"Internal"}})"
                                               "\n\n"});
  // The message is taken and the numeric code beside it is not shown.
  EXPECT_EQ(gemini.status.error(), "Internal");
  // A null error member is no error.
  auto fine = read_stream(handle_openai_stream_event,
                          {R"(data: {"error":null,"choices":[{"delta":{"content":"ok"}}]})"
                           "\n\n"});
  EXPECT_TRUE(fine.status) << fine.status.error();
  EXPECT_EQ(fine.state.content, "ok");
}

TEST(StreamDialects, NoStreamIdNoEvents) {
  // A missing stream id and one of blanks both switch the events off, but the reply must still
  // build up in the state.
  for (std::optional<std::string> id : {std::optional<std::string>(), std::optional<std::string>(" \t")}) {
    auto r = read_stream(handle_openai_stream_event, {openai(R"({"content":"x"})")}, id);
    ASSERT_TRUE(r.status);
    EXPECT_EQ(r.state.content, "x");
    EXPECT_TRUE(r.events.empty());
  }
}

TEST(StreamHelpers, DeltasTextsAndEstimates) {
  // Each call depends on what the earlier ones left in acc. "Hello" extends "Hel" and gives "lo";
  // the same "Hello" again gives nothing; " world" does not start with the stored text and is
  // appended whole.
  std::string acc;
  EXPECT_EQ(append_stream_delta(acc, ""), "");
  EXPECT_EQ(append_stream_delta(acc, "Hel"), "Hel");
  EXPECT_EQ(append_stream_delta(acc, "Hello"), "lo");
  EXPECT_EQ(append_stream_delta(acc, "Hello"), "");
  EXPECT_EQ(append_stream_delta(acc, " world"), " world");
  EXPECT_EQ(acc, "Hello world");

  // Lists are walked in order and may nest through "content" and "parts"; numbers, null and
  // booleans add nothing.
  EXPECT_EQ(extract_json_text(Json::parse(R"([{"content":"a"},{"parts":["b",{"text":"c"}]},1,null,true])")),
            "abc");
  // The "text" key wins over "content" by being there, even when its value is null.
  EXPECT_EQ(extract_json_text(Json::parse(R"({"text":null,"content":"skipped"})")), "");
  EXPECT_EQ(extract_json_text(Json::parse("3")), "");

  auto message = [](std::string content) {
    ApiChatMessage m;
    m.role = "tool";
    m.content = std::move(content);
    return m;
  };
  runtimes::TokenUsage usage;
  // An empty prompt still counts as one token, and the three characters of "abc" round up to one,
  // so the total becomes 2.
  estimate_missing_usage(usage, {message(""), message("")}, "abc");
  EXPECT_EQ(usage, (runtimes::TokenUsage{1, 1, 2, std::nullopt}));
  // Characters, not bytes: nine of them, two of two bytes.
  usage = runtimes::TokenUsage{std::nullopt, std::nullopt, 100, std::nullopt};
  // The prompt has 5 + 4 characters and gives 3, and the five characters of the answer give 2, as
  // four to a token rounded up do. The total of 100 was already known and is kept, although the
  // two estimates add up to 5.
  estimate_missing_usage(usage, {message("h\xc3\xa9llo"), message(" w\xc3\xb6r")}, "12345");
  EXPECT_EQ(usage, (runtimes::TokenUsage{3, 2, 100, std::nullopt}));
}

}  // namespace
}  // namespace quarrow::providers
