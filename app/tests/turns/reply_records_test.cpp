// A reply's end as the turn's recorder stores it, held to the table the page's own rules are held
// to (web/src/lib/store/chat/replyRecords.test.ts): the normalised text and its format, the inline
// images taken out, the finished message and the working memory, byte for byte.

#include <gtest/gtest.h>

#include "chat/cli_text.hpp"
#include "chat/inline_images.hpp"
#include "support/build_paths.hpp"
#include "support/temp_dir.hpp"
#include "turns/recorded_reply.hpp"

namespace quarrow::turns {
namespace {

using records::Json;

// Parsed on the first call and shared by the tests after it. Returning a reference to the static
// matters to the loops below: a range-for over table()["texts"] keeps a reference into the table,
// which would dangle if the table came back by value as a temporary.
const Json& table() {
  static const Json loaded =
      records::parse_json_text(
          quarrow_test::read_file(quarrow_test::source_dir() + "/app/tests/chat/fixtures/reply-texts.json"))
          .value();
  return loaded;
}

// A null in the table becomes an empty optional, so an exitCode of null stays distinct from an
// exitCode of 0.
template <class T>
std::optional<T> optional(const Json& value) {
  if (value.is_null()) return std::nullopt;
  return value.get<T>();
}

// Builds the reply from a case's JSON. Since j is const, indexing cannot add a missing key, so a
// case has to spell out each key read here, with null for an absent value.
FinishedReply reply_of(const Json& j) {
  FinishedReply reply;
  reply.text = j["text"];
  reply.content_format = optional<std::string>(j["contentFormat"]);
  // With null blocks the field keeps the value FinishedReply gives it.
  if (!j["blocks"].is_null())
    reply.blocks = records::read_json_value<std::vector<chat::ChatMessageBlock>>(j["blocks"]).value();
  reply.exit_code = optional<std::int32_t>(j["exitCode"]);
  reply.duration_ms = optional<std::uint64_t>(j["durationMs"]);
  reply.transport_kind = optional<std::string>(j["transportKind"]);
  reply.prompt_tokens = optional<std::uint64_t>(j["promptTokens"]);
  reply.completion_tokens = optional<std::uint64_t>(j["completionTokens"]);
  reply.total_tokens = optional<std::uint64_t>(j["totalTokens"]);
  reply.interrupted_by_user = j["interruptedByUser"];
  return reply;
}

TEST(ReplyRecords, TextsNormaliseAndClassifyAsThePageDoes) {
  for (const auto& c : table()["texts"]) {
    const std::string text = c["text"];
    EXPECT_EQ(chat::normalize_cli_text(text), c["normalized"].get<std::string>()) << c.dump();
    // Classifies the raw text, not the normalised one from the line above.
    EXPECT_EQ(chat::classify_cli_text(text), c["format"].get<std::string>()) << c.dump();
  }
}

TEST(ReplyRecords, InlineImagesComeOutAsThePageTakesThem) {
  for (const auto& c : table()["images"]) {
    const auto found = chat::extract_inline_images(c["text"].get<std::string>());
    EXPECT_EQ(found.text, c["cleaned"].get<std::string>()) << c.dump();
    // Starts as an empty array because a text without images must equal [], which a default null
    // Json would not. Array comparison also holds the images to their order.
    Json images = Json::array();
    for (const auto& image : found.images)
      images.push_back({{"mediaType", image.media_type},
                        {"base64Data", image.base64_data},
                        {"alt", image.alt ? Json(*image.alt) : Json()},
                        {"suggestedName", image.suggested_name}});
    EXPECT_EQ(images, c["images"]) << c.dump();
  }
}

TEST(ReplyRecords, AFinishedReplyIsTheMessageThePageWouldHaveSaved) {
  for (const auto& c : table()["finished"]) {
    const auto target = records::read_json_value<chat::PersistedChatMessage>(c["target"]).value();
    const auto finished = finished_message(target, reply_of(c["reply"]));
    // Compared as whole JSON objects, so a field added to the serialised message fails here until
    // the table has it too.
    EXPECT_EQ(records::to_json_value(finished), c["message"]) << c["name"];
  }
}

TEST(ReplyRecords, TheWorkingMemoryIsThePagesButItsTime) {
  for (const auto& c : table()["workingMemory"]) {
    const auto messages =
        records::read_json_value<std::vector<chat::PersistedChatMessage>>(c["messages"]).value();
    Json memory = records::to_json_value(working_memory_of(messages, "now"));
    EXPECT_EQ(memory["updatedAt"], "now");
    // The time is the caller's "now", checked above and then removed, so the rest can be compared
    // whole with an entry that holds no time.
    memory.erase("updatedAt");
    EXPECT_EQ(memory, c["memory"]) << c["name"];
  }
}

}  // namespace
}  // namespace quarrow::turns
