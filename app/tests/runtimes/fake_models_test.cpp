// The fake model server on its own, over plain HTTP: each dialect's stream and
// body shapes, the reply script (queues, rules, defaults, a replaced script),
// errors, stalls and the request log that the CLI tests read.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "peers/peer_support.hpp"
#include "support/time_bound.hpp"

using namespace quarrow_test::peers;

namespace {

// A status of 0 means that no status line arrived, because the connection failed, the server
// stayed silent or it closed before its headers. The stall and cut tests rely on that.
struct HttpReply {
  int status = 0;
  std::string head;
  std::string body;       // de-chunked
  std::string raw;        // the body as it came
  bool complete = false;  // the server closed the connection within the limit
};

// Undoes chunked transfer coding: a size in hex, a line end, that many bytes, a line end. For
// "5\r\nHello\r\n0\r\n\r\n" the first size line ends at 1, "Hello" is taken, and pos moves to
// 1+2+5+2 = 10, where size 0 ends the loop. A body that was cut off gives what had arrived,
// without an error.
std::string dechunk(const std::string& raw) {
  std::string out;
  std::size_t pos = 0;
  while (pos < raw.size()) {
    const auto eol = raw.find("\r\n", pos);
    if (eol == std::string::npos) break;
    const std::size_t size = std::stoul(raw.substr(pos, eol - pos), nullptr, 16);
    if (size == 0) break;
    out += raw.substr(eol + 2, size);
    pos = eol + 2 + size + 2;
  }
  return out;
}

// One request with "Connection: close"; reads until the server closes or the
// limit passes (a stalled reply keeps what had arrived).
HttpReply http(int port, const std::string& method, const std::string& target, const std::string& body = "",
               Millis limit = Millis(10000)) {
  HttpReply reply;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A failed connect returns the empty reply, with status 0 and complete still false.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return reply;
  }
  const std::string request =
      method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
      "Content-Type: application/json\r\nX-Test: yes\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\n\r\n" + body;
  (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string raw;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    // The time left is worked out anew in each round, so a server that trickles data cannot
    // stretch the limit.
    const auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    // On a timeout the loop ends with complete still false, and the bytes read so far are kept.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[8192];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      // recv gives 0 when the server has closed in the normal way; a negative value is an error
      // and does not count as complete.
      reply.complete = n == 0;
      break;
    }
    raw.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  const auto split = raw.find("\r\n\r\n");
  reply.head = raw.substr(0, split);
  // "HTTP/1.1 " is 9 characters long, so the status code begins at index 9.
  if (reply.head.size() > 9) reply.status = std::atoi(reply.head.c_str() + 9);
  std::string rest = split == std::string::npos ? "" : raw.substr(split + 4);
  reply.raw = rest;
  // The raw body is kept beside the decoded one because decoding hides whether the final empty
  // chunk was sent, which the cut test has to know.
  reply.body = reply.head.find("Transfer-Encoding: chunked") != std::string::npos ? dechunk(rest) : rest;
  return reply;
}

// The "data:" payloads of a server-sent event stream.
std::vector<Json> sse_data(const std::string& body) {
  std::vector<Json> out;
  std::size_t pos = 0;
  while ((pos = body.find("data: ", pos)) != std::string::npos) {
    const auto end = body.find('\n', pos);
    // 6 is the length of "data: ". The payload is taken up to the line's end, so an event has to
    // be JSON on a single line.
    out.push_back(Json::parse(body.substr(pos + 6, end - pos - 6)));
    pos = end;
  }
  return out;
}

// Has an id of its own, so each dialect's test can check that the id reaches that dialect's field.
const Json kToolCall = {{"name", "shell"}, {"arguments", {{"command", "ls"}}}, {"id", "call_7"}};
// Four different numbers, so a count that lands in the wrong field is noticed.
const Json kAllCounts = {{"input", 12}, {"output", 7}, {"cached", 5}, {"cache_write", 2}};

TEST(FakeModels, OpenAiResponsesStream) {
  START_FAKE(
      fake,
      (Json{{"openai", {{{"deltas", {"Hel", "lo"}}, {"tool_call", kToolCall}, {"usage", kAllCounts}}}}}));
  auto r = http(fake.port(), "POST", "/v1/responses", R"({"model":"m","stream":true})");
  ASSERT_EQ(r.status, 200) << r.head;
  EXPECT_NE(r.head.find("text/event-stream"), std::string::npos);
  std::vector<std::string> types;
  std::string text;
  for (auto& e : sse_data(r.body)) {
    types.push_back(e["type"]);
    if (e["type"] == "response.output_text.delta") text += e["delta"].get<std::string>();
  }
  // The two text deltas stay two events, while the tool call's arguments come as a single delta.
  // The text item is closed before the tool call's item is added.
  const std::vector<std::string> want = {"response.created",
                                         "response.output_item.added",
                                         "response.content_part.added",
                                         "response.output_text.delta",
                                         "response.output_text.delta",
                                         "response.output_text.done",
                                         "response.content_part.done",
                                         "response.output_item.done",
                                         "response.output_item.added",
                                         "response.function_call_arguments.delta",
                                         "response.function_call_arguments.done",
                                         "response.output_item.done",
                                         "response.completed"};
  EXPECT_EQ(types, want);
  EXPECT_EQ(text, "Hello");
  Json done = sse_data(r.body).back()["response"];
  // Index 0 is the text message, so the tool call is at 1. Its arguments are a JSON string, which
  // is why they are parsed before they are compared.
  EXPECT_EQ(done["output"][1]["type"], "function_call");
  EXPECT_EQ(done["output"][1]["call_id"], "call_7");
  EXPECT_EQ(Json::parse(done["output"][1]["arguments"].get<std::string>()), kToolCall["arguments"]);
  EXPECT_EQ(done["usage"]["input_tokens"], 12);
  EXPECT_EQ(done["usage"]["input_tokens_details"]["cached_tokens"], 5);
  EXPECT_EQ(done["usage"]["output_tokens"], 7);
  // 12 + 7: the 5 cached tokens are part of the input and are not added again.
  EXPECT_EQ(done["usage"]["total_tokens"], 19);

  auto models = http(fake.port(), "GET", "/v1/models");
  EXPECT_EQ(models.status, 200);
  EXPECT_EQ(Json::parse(models.body)["data"], Json::array());
}

TEST(FakeModels, AnthropicMessagesStreamedAndWhole) {
  // Two queued replies: the first request asks for a stream, the second does not and gets its
  // message as one JSON body.
  START_FAKE(fake, (Json{{"anthropic",
                          {{{"text", "Hi"}, {"tool_call", kToolCall}, {"usage", kAllCounts}},
                           {{"text", "Whole"}, {"usage", kAllCounts}}}}}));
  auto r =
      http(fake.port(), "POST", "/v1/messages?beta=true", R"({"model":"c","stream":true,"max_tokens":9})");
  ASSERT_EQ(r.status, 200) << r.head;
  auto events = sse_data(r.body);
  std::vector<std::string> types;
  for (auto& e : events) types.push_back(e["type"]);
  const std::vector<std::string> want = {"message_start",      "content_block_start", "content_block_delta",
                                         "content_block_stop", "content_block_start", "content_block_delta",
                                         "content_block_stop", "message_delta",       "message_stop"};
  EXPECT_EQ(types, want);
  // The counts are split over the stream: the input side comes with message_start, the output
  // count with message_delta near the end.
  EXPECT_EQ(events[0]["message"]["usage"]["input_tokens"], 12);
  EXPECT_EQ(events[0]["message"]["usage"]["cache_read_input_tokens"], 5);
  EXPECT_EQ(events[0]["message"]["usage"]["cache_creation_input_tokens"], 2);
  EXPECT_EQ(events[2]["delta"], (Json{{"type", "text_delta"}, {"text", "Hi"}}));
  EXPECT_EQ(events[4]["content_block"]["type"], "tool_use");
  EXPECT_EQ(events[4]["content_block"]["id"], "call_7");
  EXPECT_EQ(events[5]["delta"]["type"], "input_json_delta");
  EXPECT_EQ(Json::parse(events[5]["delta"]["partial_json"].get<std::string>()), kToolCall["arguments"]);
  // A reply with a tool call stops with "tool_use"; the text-only reply below stops with
  // "end_turn".
  EXPECT_EQ(events[7]["delta"]["stop_reason"], "tool_use");
  EXPECT_EQ(events[7]["usage"]["output_tokens"], 7);

  auto whole = http(fake.port(), "POST", "/v1/messages", R"({"model":"c","max_tokens":9})");
  ASSERT_EQ(whole.status, 200);
  Json message = Json::parse(whole.body);
  EXPECT_EQ(message["content"], (Json{{{"type", "text"}, {"text", "Whole"}}}));
  EXPECT_EQ(message["stop_reason"], "end_turn");
  EXPECT_EQ(message["usage"]["output_tokens"], 7);

  // Both scripted replies are used up by now, so a 200 shows that counting tokens takes nothing
  // from the queue.
  auto count = http(fake.port(), "POST", "/v1/messages/count_tokens", R"({"messages":[]})");
  EXPECT_EQ(count.status, 200);
  EXPECT_GT(Json::parse(count.body)["input_tokens"].get<int>(), 0);
}

TEST(FakeModels, GeminiStreamSideCallsAndCounts) {
  START_FAKE(
      fake,
      (Json{{"gemini", {{{"deltas", {"A", "B"}}, {"usage", kAllCounts}}, {{"tool_call", kToolCall}}}}}));
  const std::string base = "/v1beta/models/gem-x:";
  auto r = http(fake.port(), "POST", base + "streamGenerateContent?alt=sse", R"({"contents":[]})");
  ASSERT_EQ(r.status, 200) << r.head;
  auto chunks = sse_data(r.body);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0]["candidates"][0]["content"]["parts"][0]["text"], "A");
  // The counts come with the last chunk, together with the finish reason, and not with the first.
  EXPECT_FALSE(chunks[0].contains("usageMetadata"));
  EXPECT_EQ(chunks[1]["candidates"][0]["finishReason"], "STOP");
  EXPECT_EQ(chunks[1]["usageMetadata"]["promptTokenCount"], 12);
  EXPECT_EQ(chunks[1]["usageMetadata"]["candidatesTokenCount"], 7);
  EXPECT_EQ(chunks[1]["usageMetadata"]["cachedContentTokenCount"], 5);

  // A JSON-schema side call takes no scripted reply: the next call still gets the tool call.
  const Json side = {{"generationConfig",
                      {{"responseMimeType", "application/json"},
                       {"responseJsonSchema",
                        {{"type", "OBJECT"},
                         {"properties",
                          {{"reasoning", {{"type", "STRING"}}},
                           {"score", {{"type", "INTEGER"}}},
                           {"choice", {{"type", "STRING"}, {"enum", {"flash", "pro"}}}},
                           {"next", {{"type", "BOOLEAN"}}}}}}}}}};
  auto s = http(fake.port(), "POST", base + "generateContent", side.dump());
  ASSERT_EQ(s.status, 200);
  // Parsed twice: the reply is JSON, and its text part is itself a JSON document in a string.
  Json filled =
      Json::parse(Json::parse(s.body)["candidates"][0]["content"]["parts"][0]["text"].get<std::string>());
  // The answer is made up from the schema: "fake" for a plain string, 1 for an integer, the first
  // value of an enum and false for a boolean.
  EXPECT_EQ(filled, (Json{{"reasoning", "fake"}, {"score", 1}, {"choice", "flash"}, {"next", false}}));

  auto call = http(fake.port(), "POST", base + "generateContent", R"({"contents":[]})");
  ASSERT_EQ(call.status, 200);
  // Here the arguments are an object, not a string of JSON as in the OpenAI dialect.
  EXPECT_EQ(Json::parse(call.body)["candidates"][0]["content"]["parts"][0]["functionCall"],
            (Json{{"name", "shell"}, {"args", {{"command", "ls"}}}, {"id", "call_7"}}));

  auto count = http(fake.port(), "POST", base + "countTokens", R"({"contents":[]})");
  EXPECT_EQ(count.status, 200);
  EXPECT_GT(Json::parse(count.body)["totalTokens"].get<int>(), 0);
}

TEST(FakeModels, ScriptQueuesRulesDefaultsAndReplacement) {
  // The rule is tried before the queue, and "times" lets it answer one request.
  START_FAKE(
      fake,
      (Json{{"anthropic", {{{"text", "first"}}}},
            {"rules",
             {{{"match", {{"body_contains", "magic"}}}, {"reply", {{"text", "ruled"}}}, {"times", 1}}}}}));
  // A failed request comes back as its status and body in one string, so errors can be compared in
  // the same way as replies.
  auto text_of = [&](const std::string& body) {
    auto r = http(fake.port(), "POST", "/v1/messages", body);
    return r.status == 200 ? Json::parse(r.body)["content"][0]["text"].get<std::string>()
                           : "status " + std::to_string(r.status) + " " + r.body;
  };
  EXPECT_EQ(text_of(R"({"say":"magic"})"), "ruled");
  EXPECT_EQ(text_of(R"({"say":"magic"})"), "first");  // the rule is used up; the queue goes on
  // The number counts places in the queue from 0. "first" took place 0 and the ruled reply took
  // none, so this request is at place 1, where nothing is scripted.
  EXPECT_EQ(
      text_of("{}"),
      R"(status 400 {"type": "error", "error": {"type": "api_error", "message": "fake: no scripted anthropic reply #1"}})");

  // A replaced script is read on the next request; the count goes on.
  fake.set_script(
      {{"anthropic", {{{"text", "a"}}, {{"text", "b"}}, {{"text", "c"}}}}, {"default", {{"text", "d"}}}});
  // The failed request used up place 1, so the new script goes on at place 2, which is "c". Place
  // 3 is past the end of the queue and falls to the default.
  EXPECT_EQ(text_of("{}"), "c");
  EXPECT_EQ(text_of("{}"), "d");
}

TEST(FakeModels, ErrorsKeepTheirStatusAndDialectShape) {
  struct Case {
    const char* dialect;
    const char* target;
    const char* field;
  } cases[] = {{"openai", "/v1/responses", "/error/message"},
               {"anthropic", "/v1/messages", "/error/message"},
               {"gemini", "/v1beta/models/g:streamGenerateContent?alt=sse", "/error/message"}};
  for (const auto& c : cases) {
    START_FAKE(fake, (Json{{c.dialect, {{{"error", {{"status", 429}, {"body", "slow down"}}}}}}}));
    // A stream is asked for, but an error comes as a plain JSON body with its own status.
    auto r = http(fake.port(), "POST", c.target, R"({"stream":true})");
    EXPECT_EQ(r.status, 429) << c.dialect;
    EXPECT_EQ(Json::parse(r.body).at(Json::json_pointer(c.field)), "slow down")
        << c.dialect << ": " << r.body;
  }
  START_FAKE(fake, (Json::object()));
  EXPECT_EQ(http(fake.port(), "GET", "/nowhere").status, 404);
}

TEST(FakeModels, StallsHoldTheConnection) {
  // Three stalls in turn: held after the first event, with no end seen by the client; held without
  // sending even a header; and held after the first event, but closed after 300 ms.
  START_FAKE(fake, (Json{{"openai",
                          {{{"stall", "after_start"}},
                           {{"stall", "silent"}},
                           {{"stall", "after_start"}, {"stall_ms", 300}}}}}));
  // Read long enough for the first event on a loaded machine; the stall holds the rest.
  auto started = http(fake.port(), "POST", "/v1/responses", "{}", Millis(3000));
  EXPECT_FALSE(started.complete);
  EXPECT_EQ(started.status, 200);
  auto events = sse_data(started.body);
  ASSERT_EQ(events.size(), 1u) << started.body;
  EXPECT_EQ(events[0]["type"], "response.created");

  // The reply is not expected to send anything, so a short limit will do.
  auto silent = http(fake.port(), "POST", "/v1/responses", "{}", Millis(700));
  EXPECT_FALSE(silent.complete);
  EXPECT_EQ(silent.status, 0);

  // Not closed after stall_ms, the reply would be read until the read's limit.
  const Millis read_limit(10000);
  const auto t0 = std::chrono::steady_clock::now();
  auto bounded = http(fake.port(), "POST", "/v1/responses", "{}", read_limit);
  EXPECT_TRUE(bounded.complete);  // closed after stall_ms, without response.completed
  // The bound is 5 seconds, well above the 300 ms stall and well below the 10 seconds that an
  // unclosed reply would take.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, quarrow_test::half_of(read_limit));
  EXPECT_EQ(sse_data(bounded.body).size(), 1u);
}

// A cut stream ends after its deltas, without its closing events or the
// chunked body's end; a reply that is not streamed ends before its headers.
TEST(FakeModels, CutsDropTheConnectionMidStream) {
  struct Case {
    const char* dialect;
    const char* target;
    const char* last_type;  // of the last event, or empty for Gemini's typeless chunks
    // Gemini chooses streaming by the method in the URL, so it needs another target for the whole
    // reply. The other two choose by "stream" in the body and keep theirs.
    const char* whole_target;
  } cases[] = {
      {"openai", "/v1/responses", "response.output_text.delta", "/v1/responses"},
      {"anthropic", "/v1/messages", "content_block_delta", "/v1/messages"},
      {"gemini", "/v1beta/models/g:streamGenerateContent?alt=sse", "", "/v1beta/models/g:generateContent"}};
  for (const auto& c : cases) {
    // The first reply is cut after its two deltas, the second before it has sent anything. Each
    // dialect gets a new server, so its queue starts at the beginning.
    START_FAKE(fake, (Json{{c.dialect, {{{"deltas", {"a", "b"}}, {"cut", true}}, {{"cut", true}}}}}));
    auto r = http(fake.port(), "POST", c.target, R"({"stream":true})");
    EXPECT_TRUE(r.complete) << c.dialect;
    EXPECT_EQ(r.status, 200) << c.dialect;
    // Looks at the raw body, because the decoded one is the same with or without the final empty
    // chunk.
    EXPECT_EQ(r.raw.find("0\r\n\r\n"), std::string::npos) << c.dialect << ": the body has no end";
    const auto events = sse_data(r.body);
    ASSERT_FALSE(events.empty()) << c.dialect;
    EXPECT_EQ(events.back().value("type", ""), c.last_type) << c.dialect;
    if (std::string(c.dialect) == "gemini") {
      EXPECT_FALSE(events.back()["candidates"][0].contains("finishReason")) << events.back().dump();
    }
    auto whole = http(fake.port(), "POST", c.whole_target, "{}");
    EXPECT_TRUE(whole.complete) << c.dialect;
    EXPECT_EQ(whole.status, 0) << c.dialect << ": no headers";
  }
}

TEST(FakeModels, TrickledDeltasCarryTheirSendTime) {
  // The server puts its own send time in place of {stamp}, so the gap is measured where the deltas
  // are sent and a slow reader does not change it.
  START_FAKE(fake, (Json{{"anthropic", {{{"deltas", {"{stamp}", "{stamp}"}}, {"delta_interval_ms", 150}}}}}));
  auto r = http(fake.port(), "POST", "/v1/messages", R"({"stream":true})");
  std::vector<long long> stamps;
  for (auto& e : sse_data(r.body))
    if (e["type"] == "content_block_delta")
      stamps.push_back(std::stoll(e["delta"]["text"].get<std::string>()));
  ASSERT_EQ(stamps.size(), 2u);
  // The interval is 150 ms, or 150000 microseconds; the bound leaves 10 ms for inexact timing.
  EXPECT_GE(stamps[1] - stamps[0], 140000);  // microseconds
}

TEST(FakeModels, LogsEveryRequest) {
  START_FAKE(fake, (Json{{"openai", {{{"text", "x"}}}}}));
  http(fake.port(), "POST", "/v1/responses?probe=1", R"({"model":"m","input":"hello"})");
  http(fake.port(), "GET", "/v1/models");
  auto log = fake.requests();
  // Both requests are logged in the order they were made, also the one that needs no scripted
  // reply.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["method"], "POST");
  EXPECT_EQ(log[0]["path"], "/v1/responses");
  // The query is logged apart from the path and without its question mark.
  EXPECT_EQ(log[0]["query"], "probe=1");
  // Sent as "X-Test": header names are logged in lower case.
  EXPECT_EQ(log[0]["headers"]["x-test"], "yes");
  EXPECT_EQ(log[0]["body"]["input"], "hello");
  EXPECT_EQ(log[0]["dialect"], "openai");
  EXPECT_EQ(log[0]["kind"], "model");
  // The place in the script's queue that answered this request, counted from 0.
  EXPECT_EQ(log[0]["reply"], 0);
  EXPECT_EQ(log[1]["kind"], "other");
  // The models listing is of kind "other" and is left out, so tests can count model calls without
  // it.
  EXPECT_EQ(fake.model_requests("openai").size(), 1u);
}

}  // namespace
