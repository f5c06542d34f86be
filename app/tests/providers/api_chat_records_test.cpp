// The chat request as the page sends it, and the reply and event writers that
// leave absent keys out.

#include "providers/api_chat_records.hpp"

#include <gtest/gtest.h>

#include "records/record_kit.hpp"

namespace quarrow::providers {
namespace {

using records::Json;

// Gives one string for either outcome: "ok " and the value written back as JSON, or the reader's
// error. One table can then hold good and bad requests side by side.
std::string read(const std::string& json) {
  auto value = records::read_json_value<ApiChatRequest>(Json::parse(json));
  return value ? "ok " + records::to_json_compact(*value) : value.error();
}

TEST(ApiChatRecords, RequestObjects) {
  const std::string sel = R"("selection":{"serviceType":"claude","providerId":"p","modelId":"m"})";
  // Left without its closing brace so that a case can add further keys before it closes the
  // object.
  const std::string msg = R"({"id":"1","role":"user","content":"hi","timestamp":"t")";
  // The same message as it is written back: a request writes an absent error or attachments as
  // null, while the reply writers below leave such keys out.
  const std::string read_msg = msg + R"(,"error":null,"attachments":null})";
  struct Case {
    std::string json;
    std::string expected;
  };
  // A selection may come as an array, read by position: ["claude","p","m"] gives the service type,
  // provider id and model id. A null streamId equals an absent one, but null messages are refused,
  // not taken as an empty list. Empty attachments stay [] and do not turn into null. Key names are
  // matched by case, so "ID" leaves `id` missing. An unknown attachment kind such as "odd" is
  // kept, and the keys are written in a fixed order, whatever order they came in.
  const std::vector<Case> cases = {
      {R"({"selection":["claude","p","m"],"messages":[]})",
       "ok {" + sel + R"(,"messages":[],"streamId":null})"},
      {"{" + sel + R"(,"messages":[],"streamId":null})", "ok {" + sel + R"(,"messages":[],"streamId":null})"},
      {"{" + sel + R"(,"messages":[],"streamId":5})", "invalid type: integer `5`, expected a string"},
      {"{" + sel + R"(,"messages":null})", "invalid type: null, expected a sequence"},
      {"{" + sel + R"(,"messages":[)" + msg + R"(,"attachments":[]}]})",
       "ok {" + sel + R"(,"messages":[)" + msg + R"(,"error":null,"attachments":[]}],"streamId":null})"},
      // Keys the page keeps on its stored messages are passed over.
      {"{" + sel + R"(,"messages":[)" + msg +
           R"(,"generationMeta":{"x":[1]},"rawContent":"r","error":null}]})",
       "ok {" + sel + ",\"messages\":[" + read_msg + R"(],"streamId":null})"},
      {"{" + sel + R"(,"messages":[)" + msg + R"(,"error":"true"}]})",
       R"(invalid type: string "true", expected a boolean)"},
      {"{" + sel + R"(,"messages":[{"content":"hi","timestamp":"t"}]})", "missing field `id`"},
      {"{" + sel + R"(,"messages":[{"ID":"1","role":"user","content":"hi","timestamp":"t"}]})",
       "missing field `id`"},
      {"{" + sel + R"(,"messages":[)" + msg +
           R"(,"attachments":[{"id":"a","kind":"odd","fileName":"f","source":"s","mediaType":null}]}]})",
       "ok {" + sel + R"(,"messages":[)" + msg +
           R"(,"error":null,"attachments":[{"id":"a","kind":"odd","fileName":"f","mediaType":null,"source":"s","displayPath":null}]}],"streamId":null})"},
      {R"({"messages":[]})", "missing field `selection`"},
      {R"("request")", R"(invalid type: string "request", expected struct ApiChatRequest)"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.json), c.expected) << c.json;
}

TEST(ApiChatRecords, WritersLeaveAbsentKeysOut) {
  // The content is empty but not absent, so it is written as "". The spaces in " p " are kept as
  // well.
  ApiChatReply reply{{"gemini", " p ", "m"}, {"api-msg-1", "assistant", "", "now"}};
  EXPECT_EQ(records::to_json_compact(reply),
            R"({"selection":{"serviceType":"gemini","providerId":" p ","modelId":"m"},)"
            R"("message":{"id":"api-msg-1","role":"assistant","content":"","timestamp":"now"}})");
  // The two absent values, one on each side of "t0", must leave no key behind, not even a null.
  reply.message.generation_meta =
      ApiChatGenerationMeta{"gemini", " p ", "m", "Name", std::nullopt, "t0", std::nullopt};
  // Zero is a value that was set, so "totalTokens":0 is written; only an unset count is left out.
  reply.message.total_tokens = 0;
  EXPECT_EQ(
      records::to_json_compact(reply.message),
      R"({"id":"api-msg-1","role":"assistant","content":"","timestamp":"now",)"
      R"("generationMeta":{"serviceType":"gemini","providerId":" p ","modelId":"m","providerName":"Name",)"
      R"("requestedAt":"t0"},"totalTokens":0})");

  // Only the ids are set. The empty chunk and the false done flag are plain values and are written
  // even so, which lets the page read both keys from every event.
  ApiChatStreamEvent event;
  event.stream_id = "s";
  event.message_id = "m";
  EXPECT_EQ(records::to_json_compact(event), R"({"streamId":"s","messageId":"m","chunk":"","done":false})");
}

}  // namespace
}  // namespace quarrow::providers
