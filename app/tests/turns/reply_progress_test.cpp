// A streaming reply's progress writes send only what changed, yet the store
// always holds the raw text that streamed and its shown text as the page
// normalises it: every prefix of the page's table of texts (line ends split
// across writes, escapes, white space at the end, wide characters), streamed
// in pieces of varying size, with a replaced text and blocks on the way, and a
// store another writer changed meanwhile.

#include <sqlite3.h>

#include <gtest/gtest.h>

#include "chat/cli_text.hpp"
#include "records/record_kit.hpp"
#include "storage/message_store.hpp"
#include "storage/turn_records.hpp"
#include "support/build_paths.hpp"
#include "support/temp_dir.hpp"
#include "turns/reply_progress.hpp"

namespace quarrow::turns {
namespace {

using records::Json;
using Block = chat::ChatMessageBlock;

class ReplyProgressTest : public testing::Test {
 protected:
  void SetUp() override {
    auto opened = storage::open_terminal_storage(dir.file("terminal-state.db"));
    ASSERT_TRUE(opened.ok());
    store = *opened;
    storage::MessageSessionSeed seed;
    seed.terminal_tab_id = "tab-1";
    seed.session.id = "session-1";
    seed.session.terminal_tab_id = "tab-1";
    chat::PersistedChatMessage reply;
    reply.id = "m1";
    reply.role = "assistant";
    reply.timestamp = "T";
    reply.raw_content = "";
    reply.is_streaming = true;
    seed.messages.push_back(reply);
    ASSERT_TRUE(storage::append_message_seeds(store, {seed}).ok());
  }

  chat::PersistedChatMessage stored() const {
    auto session = storage::load_conversation_tail(store, "tab-1", 1);
    EXPECT_TRUE(session.ok() && *session && (*session)->messages.size() == 1);
    return (*session)->messages.at(0);
  }

  // Appends `chunk` to the stream as the turn's tap keeps it.
  void stream(const std::string& chunk, bool replaces = false) {
    if (replaces) {
      kept.text = chunk;
      ++kept.text_replaced;
    } else {
      kept.text += chunk;
    }
  }

  void write() {
    for (int attempt = 0; attempt < 2; ++attempt) {
      progress.take(kept);
      if (progress.write(store, "U").ok() || !progress.refused()) break;
    }
  }

  // The store holds what streamed, shown as the page shows it.
  void expect_stored(const std::string& context) {
    const auto m = stored();
    ASSERT_EQ(m.raw_content.value_or("<none>"), kept.text) << context;
    ASSERT_EQ(m.content, chat::normalize_cli_text(kept.text)) << context;
  }

  quarrow_test::TempDir dir;
  storage::TerminalStorage store;
  process::TurnStream kept;
  ReplyProgress progress{"tab-1", "m1"};
};

// The page's table of texts one after another, as one long reply.
std::vector<std::string> table_texts() {
  const Json table =
      records::parse_json_text(
          quarrow_test::read_file(quarrow_test::source_dir() + "/app/tests/chat/fixtures/reply-texts.json"))
          .value();
  std::vector<std::string> texts;
  for (const auto& c : table["texts"]) texts.push_back(c["text"]);
  return texts;
}

// `text` cut into pieces of 1, 2, 3, 5 and 7 characters in turn, never inside one.
std::vector<std::string> pieces_of(const std::string& text) {
  static constexpr std::size_t kSizes[] = {1, 2, 3, 5, 7};
  std::vector<std::string> out;
  std::size_t at = 0;
  for (std::size_t k = 0; at < text.size(); ++k) {
    std::size_t end = at;
    for (std::size_t n = 0; n < kSizes[k % 5] && end < text.size(); ++n) {
      std::size_t length = 0;
      chat::code_point_at(text, end, length);
      end += length;
    }
    out.push_back(text.substr(at, end - at));
    at = end;
  }
  return out;
}

TEST_F(ReplyProgressTest, EveryPrefixIsStoredAsStreamedAndShown) {
  std::string reply;
  for (const auto& text : table_texts()) reply += text;
  ASSERT_GT(reply.size(), 2000u);
  std::size_t written = 0;
  for (const auto& piece : pieces_of(reply)) {
    stream(piece);
    write();
    expect_stored("after " + std::to_string(++written) + " writes, ending " + Json(piece).dump());
  }
}

TEST_F(ReplyProgressTest, AReplacedTextAndBlocksGoWholeAndTheWritesAfterThemAsChanges) {
  stream("first attempt\r\nwith a line  \n");
  write();
  stream(" and more");
  write();
  expect_stored("before the replacement");

  // The CLI started over: the stored text is replaced, not extended.
  stream("second\r", true);
  kept.blocks = std::vector<Block>{Block{Block::Status{"info", "retrying"}}};
  ++kept.blocks_set;
  write();
  expect_stored("replaced");
  EXPECT_EQ(records::to_json_compact(stored().blocks), records::to_json_compact(kept.blocks));
  stream("\nattempt \x1b[1mbold\x1b[0m\n\n");
  write();
  expect_stored("after the replacement");
  // Blocks that stayed are not sent again, and stay stored.
  EXPECT_EQ(records::to_json_compact(stored().blocks), records::to_json_compact(kept.blocks));
}

TEST_F(ReplyProgressTest, AStoreAnotherWriterChangedTakesTheWholeText) {
  stream("line one\nline two");
  write();
  storage::MessageStreamUpdateRequest other;
  other.terminal_tab_id = "tab-1";
  other.message_id = "m1";
  other.raw_content = other.content = "x";
  other.updated_at = "U";
  ASSERT_TRUE(storage::update_chat_message_stream(store, other).ok());
  stream(" and three");
  write();
  expect_stored("after the other writer");
}

// What a write sends is what streamed since the last one, however long the reply.
TEST_F(ReplyProgressTest, AWriteToALongReplySendsOnlyItsChange) {
  for (int i = 0; i < 1000; ++i) {
    stream("Line " + std::to_string(i) + " of a long reply, with a few words of the answer in it.\n");
    if (i % 10 == 9) write();
  }
  stream("The last line");
  write();
  expect_stored("at 100 KB");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(store.db_path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(
      sqlite3_prepare_v2(db, "SELECT payload_json FROM message_events WHERE event_type = 'stream_update'", -1,
                         &stmt, nullptr),
      SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  const auto change = records::parse_json_text(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  ASSERT_TRUE(change.ok());
  EXPECT_EQ((*change)["rawAppend"], "The last line");
  EXPECT_EQ((*change)["contentAppend"], "\nThe last line");
  EXPECT_EQ((*change)["rawFrom"].get<std::size_t>(), kept.text.size() - 13);
}

}  // namespace
}  // namespace quarrow::turns
