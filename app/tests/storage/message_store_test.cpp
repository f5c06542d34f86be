#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "storage/internal/connection.hpp"
#include "storage/internal/kernel_ops.hpp"
#include "storage/message_store.hpp"
#include "storage/semantic_memory.hpp"
#include "storage/terminal_state_store.hpp"
#include "storage_test_support.hpp"

namespace qs = quarrow::storage;
namespace qr = quarrow::records;
using storage_test::RawDb;
using storage_test::TempDir;

namespace {

qs::PersistedChatMessage message(const std::string& id, const std::string& role, const std::string& ts,
                                 bool streaming = false) {
  qs::PersistedChatMessage m;
  m.id = id;
  m.role = role;
  m.timestamp = ts;
  m.content = role + " says " + id;
  m.is_streaming = streaming;
  return m;
}

qs::MessageSessionSeed seed(const std::string& tab, const std::string& session_id,
                            std::vector<qs::PersistedChatMessage> messages) {
  qs::MessageSessionSeed s;
  s.terminal_tab_id = tab;
  s.session.id = session_id;
  s.session.terminal_tab_id = tab;
  s.session.workspace_id = "w1";
  s.session.project_root = "/srv/demo";
  s.session.project_name = "demo";
  s.session.created_at = "c";
  s.session.updated_at = "u";
  s.messages = std::move(messages);
  return s;
}

class MessageStore : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = qs::open_terminal_storage(dir.file("terminal-state.db"));
    ASSERT_TRUE(opened.ok());
    storage = *opened;
  }
  std::string events(const std::string& where = "1") const {
    std::string out;
    for (const auto& row :
         RawDb(storage.db_path)
             .column("SELECT event_type || ':' || terminal_tab_id || ':' || message_id FROM "
                     "message_events WHERE " +
                     where + " ORDER BY rowid")) {
      out += row + " ";
    }
    return out;
  }
  TempDir dir;
  qs::TerminalStorage storage;
};

TEST_F(MessageStore, AppendKeepsOrderSkipsKnownIdsAndLogsEachNewMessage) {
  ASSERT_TRUE(
      qs::append_message_seeds(
          storage, {seed("t1", "s1", {message("u1", "user", "T1"), message("a1", "assistant", "T2", true)})})
          .ok());
  RawDb db(storage.db_path);
  EXPECT_EQ(db.one("SELECT group_concat(id || message_order, ',') FROM chat_messages"), "u10,a11");
  EXPECT_EQ(events(), "append:t1:u1 append:t1:a1 ");
  EXPECT_EQ(db.one("SELECT group_concat(created_at || session_id, ',') FROM message_events"), "T1s1,T2s1");
  EXPECT_EQ(db.one("SELECT payload_json FROM message_events WHERE message_id = 'u1'"),
            qr::to_json_compact(message("u1", "user", "T1")));

  // A known id is passed over and takes no position; an empty seed only refreshes the session.
  ASSERT_TRUE(qs::append_message_seeds(
                  storage, {seed("t1", "s1", {message("a1", "assistant", "X"), message("u2", "user", "T3")}),
                            seed("t2", "s2", {})})
                  .ok());
  EXPECT_EQ(db.one("SELECT group_concat(id || message_order, ',') FROM chat_messages"), "u10,a11,u22");
  EXPECT_EQ(events(), "append:t1:u1 append:t1:a1 append:t1:u2 ");
  EXPECT_EQ(db.one("SELECT count(*) FROM conversation_sessions"), "2");

  // A seed under a new session id replaces the tab's row; old messages keep the old id.
  ASSERT_TRUE(qs::append_message_seeds(storage, {seed("t1", "s1b", {message("u3", "user", "T4")})}).ok());
  EXPECT_EQ(db.one("SELECT id FROM conversation_sessions WHERE terminal_tab_id = 't1'"), "s1b");
  EXPECT_EQ(db.one("SELECT message_order FROM chat_messages WHERE id = 'u3'"), "0");

  // The seed's own tab names the messages; the session's tab names the session row.
  auto odd = seed("t3", "s3", {message("u9", "user", "T5")});
  odd.session.terminal_tab_id = "t4";
  ASSERT_TRUE(qs::append_message_seeds(storage, {odd}).ok());
  EXPECT_EQ(db.one("SELECT terminal_tab_id FROM conversation_sessions WHERE id = 's3'"), "t4");
  EXPECT_EQ(db.one("SELECT terminal_tab_id FROM chat_messages WHERE id = 'u9'"), "t3");

  auto session = qs::load_terminal_session(storage, "t1");
  ASSERT_TRUE(session.ok() && *session);
  EXPECT_EQ((*session)->id, "s1b");
  ASSERT_EQ((*session)->messages.size(), 1u);
}

TEST_F(MessageStore, AFailedAppendStoresNothingOfAnySeed) {
  ASSERT_TRUE(qs::append_message_seeds(storage, {seed("t1", "s1", {})}).ok());
  // s1 already belongs to t1, so a second tab claiming it fails on the primary key.
  auto result = qs::append_message_seeds(storage, {seed("t2", "s2", {message("m1", "user", "T")}),
                                                   seed("t3", "s1", {message("m2", "user", "T")})});
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().find("UNIQUE constraint failed"), std::string::npos) << result.error();
  RawDb db(storage.db_path);
  EXPECT_EQ(
      db.one("SELECT count(*) FROM chat_messages") + db.one("SELECT count(*) FROM conversation_sessions"),
      "01");
  EXPECT_EQ(events(), "");
}

// An id names one message: another tab's is not taken for this one, and the
// call says so instead of answering as if it had stored it.
TEST_F(MessageStore, AnIdAnotherConversationHoldsIsRefusedAndNothingOfTheCallIsKept) {
  ASSERT_TRUE(qs::append_message_seeds(storage, {seed("t1", "s1", {message("m1", "user", "T")})}).ok());
  RawDb db(storage.db_path);
  db.exec(
      "INSERT INTO terminal_tabs (id, title, workspace_id, selected_cli, plan_mode, fast_mode, "
      "model_overrides_json, permission_overrides_json, transport_sessions_json, draft_prompt, status, "
      "last_active_at, tab_order) VALUES ('t1', 'Alpha', 'w1', 'codex', 0, 0, '{}', '{}', '{}', '', 'idle', "
      "'x', 0)");
  auto refused = qs::append_message_seeds(
      storage, {seed("t2", "s2", {message("m2", "user", "T"), message("m1", "assistant", "T")})});
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("标签页「Alpha」"), std::string::npos) << refused.error();
  EXPECT_EQ(db.one("SELECT group_concat(id || session_id, ',') FROM chat_messages"), "m1s1");
  EXPECT_EQ(events(), "append:t1:m1 ");
  // The same message again in its own conversation is no change and no failure.
  EXPECT_TRUE(qs::append_message_seeds(storage, {seed("t1", "s1", {message("m1", "user", "T")})}).ok());
}

TEST_F(MessageStore, StreamBlocksAndDeleteChangeOnlyTheirColumns) {
  auto streaming = message("a1", "assistant", "T2", true);
  streaming.blocks = qs::BlockList{};
  streaming.duration_ms = 5;
  ASSERT_TRUE(
      qs::append_message_seeds(
          storage, {seed("t1", "s1", {message("u1", "user", "T1"), streaming, message("u2", "user", "T3")})})
          .ok());
  auto update = qr::read_json_text<qs::MessageStreamUpdateRequest>(
      R"({"terminalTabId":"t1","messageId":"a1","rawContent":"raw","content":"shown","promptTokens":3,)"
      R"("updatedAt":"U1"})");
  ASSERT_TRUE(update.ok()) << update.error();
  ASSERT_TRUE(qs::update_chat_message_stream(storage, *update).ok());
  RawDb db(storage.db_path);
  db.with_messages_as_read();
  EXPECT_EQ(
      db.one(
          "SELECT raw_content || content || COALESCE(blocks_json, 'NULL') || prompt_tokens || "
          "COALESCE(total_tokens, 'NULL') || is_streaming || duration_ms || timestamp FROM messages_as_read "
          "WHERE id = 'a1'"),
      "rawshownNULL3NULL15T2");
  EXPECT_EQ(db.one("SELECT updated_at FROM conversation_sessions"), "U1");
  // The log's stream row holds what changed of a streaming reply: here all of it.
  EXPECT_EQ(db.one("SELECT payload_json FROM message_events WHERE event_type = 'stream_update'"),
            R"({"terminalTabId":"t1","messageId":"a1","rawFrom":0,"rawAppend":"raw","contentFrom":0,)"
            R"("contentAppend":"shown","contentFormat":null,"keepBlocks":false,"blocks":null,)"
            R"("promptTokens":3,"completionTokens":null,"totalTokens":null,"updatedAt":"U1"})");

  // A wrong tab changes no message but is still logged.
  update->terminal_tab_id = "elsewhere";
  update->content = "nope";
  ASSERT_TRUE(qs::update_chat_message_stream(storage, *update).ok());
  EXPECT_EQ(db.one("SELECT content FROM messages_as_read WHERE id = 'a1'"), "shown");

  auto blocks = qr::read_json_text<qs::MessageBlocksUpdateRequest>(R"({"messageId":"a1","blocks":[]})");
  ASSERT_TRUE(blocks.ok());
  ASSERT_TRUE(qs::update_chat_message_blocks(storage, *blocks).ok());
  EXPECT_EQ(db.one("SELECT blocks_json FROM messages_as_read WHERE id = 'a1'"), "[]");

  ASSERT_TRUE(qs::delete_chat_message_record(storage, {"t1", "u2"}).ok());
  ASSERT_TRUE(qs::append_message_seeds(storage, {seed("t1", "s1", {message("u4", "user", "T4")})}).ok());
  ASSERT_TRUE(qs::delete_chat_message_record(storage, {"t1", "a1"}).ok());
  EXPECT_EQ(db.one("SELECT group_concat(id || message_order, ',') FROM chat_messages"), "u10,u42");
  EXPECT_EQ(events("event_type != 'append'"),
            "stream_update:elsewhere:a1 blocks_update:t1:a1 delete:t1:u2 delete:t1:a1 ");
}

// The page stores a streaming reply's whole text so far at each update; the
// log keeps one row for it, not one per update.
TEST_F(MessageStore, AHundredKilobyteReplyStreamedInAThousandUpdatesLeavesOneStreamRow) {
  ASSERT_TRUE(
      qs::append_message_seeds(
          storage, {seed("t1", "s1", {message("u1", "user", "T1"), message("a1", "assistant", "T2", true)})})
          .ok());
  RawDb db(storage.db_path);
  // The pages in use: the free ones an update leaves are taken by the next.
  auto used_bytes = [&] {
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    return std::stoll(
        db.one("SELECT (page_count - freelist_count) * page_size FROM pragma_page_count, "
               "pragma_freelist_count, pragma_page_size"));
  };
  const auto before = used_bytes();
  qs::MessageStreamUpdateRequest update;
  update.terminal_tab_id = "t1";
  update.message_id = "a1";
  std::string first_id;
  for (int i = 1; i <= 1000; ++i) {
    update.raw_content += "line " + std::string(89, 'x') + " " + std::to_string(i % 10) + "\n";
    update.content = update.raw_content;
    update.updated_at = "U" + std::to_string(i);
    ASSERT_TRUE(qs::update_chat_message_stream(storage, update).ok());
    if (i == 1) first_id = db.one("SELECT id FROM message_events WHERE event_type = 'stream_update'");
  }
  ASSERT_GE(update.content.size(), 96000u);
  EXPECT_EQ(events(), "append:t1:u1 append:t1:a1 stream_update:t1:a1 ");
  // Replaced in place: the first row's id, the last update's payload and time.
  EXPECT_EQ(db.one("SELECT id || ' ' || created_at FROM message_events WHERE event_type = 'stream_update'"),
            first_id + " U1000");
  // Its payload is the last update's change: the line it added.
  const std::string last_line = update.raw_content.substr(update.raw_content.size() - 97);
  qs::MessageStreamAppendRequest change;
  change.terminal_tab_id = "t1";
  change.message_id = "a1";
  change.raw_from = change.content_from = update.raw_content.size() - last_line.size();
  change.raw_append = change.content_append = last_line;
  change.updated_at = "U1000";
  EXPECT_EQ(db.one("SELECT payload_json FROM message_events WHERE event_type = 'stream_update'"),
            qr::to_json_compact(change));
  db.with_messages_as_read();
  EXPECT_EQ(db.one("SELECT raw_content = content AND content = '" + update.content +
                   "' FROM messages_as_read WHERE id = 'a1'"),
            "1");
  // What the store holds for the reply is its text and raw text and the one stream row.
  const auto final_text = static_cast<long long>(update.content.size() + update.raw_content.size());
  const auto grown = used_bytes() - before;
  EXPECT_LE(grown, 2 * final_text + 8 * 4096) << grown;
  // and no file that grows with every update.
  EXPECT_LE(static_cast<long long>(std::filesystem::file_size(storage.db_path)), 4 * final_text + before);
}

// After a reply's first progress the page sends only what changed; the
// store splices it in, and the log's stream row holds the change.
TEST_F(MessageStore, StreamAppendsSpliceAtTheKeptLengthOrChangeNothing) {
  auto streaming = message("a1", "assistant", "T2", true);
  streaming.raw_content = "";
  streaming.content = "";
  streaming.blocks = qs::BlockList{};
  streaming.duration_ms = 5;
  ASSERT_TRUE(qs::append_message_seeds(storage, {seed("t1", "s1", {streaming})}).ok());
  RawDb db(storage.db_path);
  db.with_messages_as_read();
  auto append = [&](std::uint64_t raw_from, const std::string& raw, std::uint64_t from,
                    const std::string& content) {
    qs::MessageStreamAppendRequest request;
    request.terminal_tab_id = "t1";
    request.message_id = "a1";
    request.raw_from = raw_from;
    request.raw_append = raw;
    request.content_from = from;
    request.content_append = content;
    request.content_format = "plain";
    request.keep_blocks = true;
    request.updated_at = "U";
    return qs::append_chat_message_stream(storage, request);
  };
  auto row = [&] {
    return db.one("SELECT raw_content || '|' || content FROM messages_as_read WHERE id = 'a1'");
  };

  // Lengths are UTF-16 units, as the page counts them: "é" is one, "😀" two.
  struct Step {
    std::uint64_t raw_from;
    const char* raw;
    std::uint64_t from;
    const char* content;
    const char* after;  // the row, or nullptr: the append fails and the row stays
  };
  const Step steps[] = {
      {0, "caf\xC3\xA9 \xF0\x9F\x98\x80\r", 0, "caf\xC3\xA9 \xF0\x9F\x98\x80",
       "caf\xC3\xA9 \xF0\x9F\x98\x80\r|caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {8, "\n ok", 7, "\n ok", "caf\xC3\xA9 \xF0\x9F\x98\x80\r\n ok|caf\xC3\xA9 \xF0\x9F\x98\x80\n ok"},
      // Back over the end: the kept part is cut, the rest replaced.
      {4, "!", 4, "!", "caf\xC3\xA9!|caf\xC3\xA9!"},
      {0, "new", 0, "new", "new|new"},
      // Past the end, or between the halves of a pair: the page's view is not the store's.
      {4, "x", 3, "x", nullptr},
      {3, "\xF0\x9F\x98\x80", 3, "\xF0\x9F\x98\x80", "new\xF0\x9F\x98\x80|new\xF0\x9F\x98\x80"},
      {4, "x", 5, "x", nullptr},
  };
  for (const auto& step : steps) {
    const std::string before = row();
    auto done = append(step.raw_from, step.raw, step.from, step.content);
    if (step.after) {
      ASSERT_TRUE(done.ok()) << done.error();
      EXPECT_EQ(row(), step.after) << step.raw;
    } else {
      ASSERT_FALSE(done.ok()) << step.raw;
      EXPECT_NE(done.error().find("send the whole text"), std::string::npos) << done.error();
      EXPECT_EQ(row(), before);
    }
  }
  // Kept blocks stay; otherwise they are written, absent ones as NULL, and so are the counts.
  EXPECT_EQ(db.one("SELECT blocks_json || is_streaming || duration_ms FROM messages_as_read WHERE id = 'a1'"),
            "[]15");
  qs::MessageStreamAppendRequest request;
  request.terminal_tab_id = "t1";
  request.message_id = "a1";
  request.raw_from = request.content_from = 5;
  request.total_tokens = 9;
  request.updated_at = "U9";
  ASSERT_TRUE(qs::append_chat_message_stream(storage, request).ok());
  EXPECT_EQ(db.one("SELECT COALESCE(blocks_json, 'NULL') || total_tokens || COALESCE(content_format, 'NULL') "
                   "|| content FROM messages_as_read WHERE id = 'a1'"),
            "NULL9NULLnew\xF0\x9F\x98\x80");
  EXPECT_EQ(db.one("SELECT updated_at FROM conversation_sessions"), "U9");
  EXPECT_EQ(db.one("SELECT payload_json FROM message_events WHERE event_type = 'stream_update'"),
            qr::to_json_compact(request));
  EXPECT_EQ(events("event_type = 'stream_update'"), "stream_update:t1:a1 ");

  // A message that is gone, or in another tab, is left alone and the change still logged.
  request.message_id = "gone";
  request.raw_from = 99;
  ASSERT_TRUE(qs::append_chat_message_stream(storage, request).ok());
  EXPECT_EQ(events("message_id = 'gone'"), "stream_update:t1:gone ");
}

// A file written before the log kept one stream row per message.
// A streaming reply's progress is kept beside its row; every read of the
// store sees the whole text so far, and whatever ends the reply (its
// finalise, the close at start after a kill, its deletion) leaves its row
// whole and nothing beside it.
TEST_F(MessageStore, AStreamingReplyReadsWholeWhereverItIsReadAndItsEndsLeaveItsRowWhole) {
  std::vector<qs::PersistedChatMessage> messages{message("u1", "user", "T1")};
  for (const char* id : {"a1", "a2", "a3"}) {
    auto reply = message(id, "assistant", "T2", true);
    reply.raw_content = reply.content = "";
    messages.push_back(reply);
  }
  ASSERT_TRUE(qs::append_message_seeds(storage, {seed("t1", "s1", messages)}).ok());
  ASSERT_TRUE(
      qs::append_message_seeds(storage, {seed("t2", "s2", {message("b1", "assistant", "T", true)})}).ok());
  // Each reply in three writes: two appends and a cut back into the second, with blocks on the way.
  auto write = [&](const std::string& tab, const std::string& id, std::uint64_t from, const std::string& text,
                   const char* blocks) {
    qs::MessageStreamAppendRequest request;
    request.terminal_tab_id = tab;
    request.message_id = id;
    request.raw_from = request.content_from = from;
    request.raw_append = request.content_append = text;
    request.content_format = "plain";
    request.keep_blocks = !blocks;
    if (blocks) request.blocks = qr::read_json_text<qs::BlockList>(blocks).value();
    request.updated_at = "U";
    ASSERT_TRUE(qs::append_chat_message_stream(storage, request).ok());
  };
  for (const auto& [tab, id] : {std::pair{"t1", "a1"}, {"t1", "a2"}, {"t1", "a3"}, {"t2", "b1"}}) {
    write(tab, id, 0, std::string(id) + " says: first part, ", nullptr);
    write(tab, id, 20, "second part", R"([{"kind":"plan","text":"1. write"}])");
    write(tab, id, 27, "PART and more", nullptr);
  }
  const std::string text = "a1 says: first part,second PART and more";
  RawDb db(storage.db_path);
  db.exec("INSERT INTO terminal_state_meta (id, active_terminal_tab_id, updated_at) VALUES (1, 't1', 'x')");
  auto pieces = [&](const std::string& id) {
    return db.one("SELECT count(*) FROM message_stream_pieces WHERE message_id = '" + id + "'");
  };
  ASSERT_NE(pieces("a1"), "0");

  // Every reader, each giving reply a1 as JSON.
  auto in_state = [&](std::optional<std::uint32_t> newest) {
    auto state = qs::load_terminal_state(storage, newest);
    EXPECT_TRUE(state.ok());
    const qr::Json loaded = qr::parse_json_text(state->json).value();
    for (const auto& m : loaded["chatSessions"]["t1"]["messages"])
      if (m["id"] == "a1") return m;
    return qr::Json();
  };
  const std::vector<std::pair<const char*, std::function<qr::Json()>>> readers{
      {"the whole state", [&] { return in_state(std::nullopt); }},
      {"the state with the active tab's newest", [&] { return in_state(10); }},
      {"the session",
       [&] { return qr::to_json_value((*qs::load_terminal_session(storage, "t1"))->messages[1]); }},
      {"the session's text",
       [&] {
         return qr::parse_json_text(qs::load_terminal_session_text(storage, "t1")->json)
             .value()["messages"][1];
       }},
  };
  for (const auto& [name, read] : readers) {
    const qr::Json m = read();
    ASSERT_TRUE(m.is_object()) << name;
    EXPECT_EQ(m["rawContent"], text) << name;
    EXPECT_EQ(m["content"], text) << name;
    EXPECT_EQ(m["blocks"], qr::parse_json_text(R"([{"kind":"plan","text":"1. write"}])").value()) << name;
  }

  // The end of a turn stores the reply whole.
  qs::MessageFinalizeRequest done;
  done.terminal_tab_id = "t1";
  done.message_id = "a2";
  done.raw_content = done.content = "a2 finished";
  done.updated_at = "U2";
  ASSERT_TRUE(qs::finalize_chat_message(storage, done).ok());
  // The close at start after a kill keeps the text so far.
  auto closed = qs::close_interrupted_messages(storage);
  ASSERT_TRUE(closed.ok());
  EXPECT_EQ(*closed, 3u);
  // A deleted reply, and a deleted conversation, leave nothing beside them.
  ASSERT_TRUE(qs::delete_chat_message_record(storage, {"t1", "a3"}).ok());
  ASSERT_TRUE(qs::delete_chat_session_by_tab(storage, "t2").ok());
  db.with_messages_as_read();
  EXPECT_EQ(db.one("SELECT count(*) FROM message_stream_pieces"), "0");
  // The row's own text is whole; its raw text, the same, reads as it.
  EXPECT_EQ(
      db.one("SELECT group_concat(c.id || '=' || c.content || '/' || r.raw_content, ' ') FROM chat_messages "
             "c JOIN messages_as_read r ON r.id = c.id WHERE c.role = 'assistant'"),
      "a1=" + text + "/" + text + " a2=a2 finished/a2 finished");
  EXPECT_EQ(db.one("SELECT blocks_json FROM chat_messages WHERE id = 'a1'"),
            R"([{"kind":"plan","text":"1. write"},{"kind":"status","level":"warning","text":")" +
                std::string(qs::kInterruptedPartial) + "\"}]");

  // A message appended again under a deleted one's id starts from its own text.
  ASSERT_TRUE(
      qs::append_message_seeds(storage, {seed("t1", "s1", {message("a3", "assistant", "T4", true)})}).ok());
  EXPECT_EQ(db.one("SELECT content FROM messages_as_read WHERE id = 'a3'"), "assistant says a3");
}

TEST_F(MessageStore, OpeningAnOlderFileKeepsEachMessagesNewestStreamRow) {
  {
    RawDb db(storage.db_path);
    db.exec(R"sql(
      DROP INDEX idx_message_events_stream;
      INSERT INTO message_events VALUES ('e0', 't1', 's1', 'a1', 'append', '{}', 'T0');
      INSERT INTO message_events VALUES ('e1', 't1', NULL, 'a1', 'stream_update', '{"n":1}', 'T1');
      INSERT INTO message_events VALUES ('f1', 't1', NULL, 'a2', 'stream_update', '{"n":1}', 'T1');
      INSERT INTO message_events VALUES ('e2', 't1', NULL, 'a1', 'stream_update', '{"n":2}', 'T2');
      INSERT INTO message_events VALUES ('f2', 't1', NULL, 'a2', 'stream_update', '{"n":2}', 'T2');
      INSERT INTO message_events VALUES ('e3', 't1', NULL, 'a1', 'stream_update', '{"n":3}', 'T3');
      INSERT INTO message_events VALUES ('e4', 't1', NULL, 'a1', 'finalize', '{}', 'T4');
    )sql");
  }
  auto reopened = qs::open_terminal_storage(storage.db_path);
  ASSERT_TRUE(reopened.ok()) << reopened.error();
  RawDb db(storage.db_path);
  EXPECT_EQ(db.one("SELECT group_concat(id || ':' || payload_json, ' ') FROM (SELECT * FROM message_events "
                   "ORDER BY rowid)"),
            R"(e0:{} f2:{"n":2} e3:{"n":3} e4:{})");
  qs::MessageStreamUpdateRequest update;
  update.terminal_tab_id = "t1";
  update.message_id = "a1";
  update.updated_at = "T5";
  ASSERT_TRUE(qs::update_chat_message_stream(*reopened, update).ok());
  EXPECT_EQ(db.one("SELECT group_concat(id || ':' || created_at, ' ') FROM (SELECT * FROM message_events "
                   "WHERE event_type = 'stream_update' ORDER BY rowid)"),
            "f2:T2 e3:T5");
}

TEST_F(MessageStore, DeletingASessionRemovesItsLogRecallAndUnsharedTask) {
  ASSERT_TRUE(qs::append_message_seeds(storage, {seed("t1", "s1", {message("u1", "user", "T1")}),
                                                 seed("t2", "s2", {message("u2", "user", "T1")})})
                  .ok());
  ASSERT_TRUE(qs::update_chat_message_blocks(storage, {"u1", std::nullopt}).ok());
  RawDb db(storage.db_path);
  db.exec(R"sql(
    INSERT INTO task_packets VALUES ('task', 't1', 'w1', '/', 'p', 'T', 'G', 'active', 'codex', NULL, '[]', '[]',
      NULL, '[]', '[]', '[]', NULL, 'u', 'c');
    INSERT INTO task_tab_bindings VALUES ('task', 't1', 'w1', '/', 'codex', 'active', 'u', 'c');
    INSERT INTO task_tab_bindings VALUES ('task', 't2', 'w1', '/', 'codex', 'active', 'u', 'c');
    INSERT INTO context_snapshots VALUES ('snap', 'task', 'turn_complete', 's', '[]', '[]', '[]', '[]', '[]', '[]',
      NULL, NULL, NULL, 'c');
    INSERT INTO compact_boundaries VALUES ('b', 'task', 't1', 'u1', 'snap', 'manual-compact', 'c');
    INSERT INTO kernel_facts (id, task_id, kind, statement, status, source_evidence_ids_json, owner_cli, confidence,
      updated_at) VALUES ('f', 'task', 'output', 's', 'verified', '[]', 'codex', 'high', 'u');
    INSERT INTO semantic_memory_fts (terminal_tab_id, cli_id, message_id, chunk_type, created_at, content)
      VALUES ('t1', 'codex', 'a1', 'assistant_summary', 'c', 'secret plan'),
             ('t2', 'codex', 'a2', 'assistant_summary', 'c', 'secret plan too');
  )sql");

  // Another tab still uses the task: only this tab's binding goes.
  ASSERT_TRUE(qs::delete_chat_session_by_tab(storage, "t1").ok());
  EXPECT_EQ(db.one("SELECT count(*) FROM chat_messages WHERE terminal_tab_id = 't1'") +
                db.one("SELECT count(*) FROM message_events WHERE terminal_tab_id = 't1'") +
                db.one("SELECT count(*) FROM task_tab_bindings") +
                db.one("SELECT count(*) FROM task_packets"),
            "0011");
  auto recall = qs::semantic_recall(storage, {"secret", std::nullopt, std::nullopt});
  ASSERT_TRUE(recall.ok());
  ASSERT_EQ(recall->size(), 1u);
  EXPECT_EQ(recall->at(0).terminal_tab_id, "t2");

  // The last tab of the task takes the packet, snapshots and boundaries with it; kernel knowledge stays.
  ASSERT_TRUE(qs::delete_chat_session_by_tab(storage, "t2").ok());
  EXPECT_EQ(db.one("SELECT count(*) FROM task_packets") + db.one("SELECT count(*) FROM context_snapshots") +
                db.one("SELECT count(*) FROM compact_boundaries") +
                db.one("SELECT count(*) FROM kernel_facts"),
            "0001");

  // No packet for the tab: its other bindings are not touched.
  db.exec("INSERT INTO task_tab_bindings VALUES ('gone', 't9', 'w1', '/', 'codex', 'inactive', 'u', 'c')");
  ASSERT_TRUE(qs::delete_chat_session_by_tab(storage, "t9").ok());
  EXPECT_EQ(db.one("SELECT count(*) FROM task_tab_bindings"), "1");
}

TEST_F(MessageStore, FindingTheTaskOfATab) {
  RawDb db(storage.db_path);
  db.exec(R"sql(
    INSERT INTO task_packets VALUES ('own', 'tab', 'w1', '/root', 'p', 'T', 'G', 'active', 'claude', NULL, '[]',
      'not json', NULL, '[]', '[]', '[]', NULL, 'u', 'c');
    INSERT INTO task_packets VALUES ('other', 'x', 'w1', '/', 'p', 'T', 'G', 'active', 'codex', NULL, '[]', '[]',
      NULL, '[]', '[]', '[]', NULL, 'u', 'c');
  )sql");
  auto run = [&](const std::string& tab) {
    auto db2 = qs::open_store_connection(storage);
    return qs::guarded([&] { return qs::find_task_packet_for_tab(db2->get(), tab); });
  };
  // No binding: the tab's own packet, and a binding is written with its values.
  auto found = run("tab");
  ASSERT_TRUE(found.ok() && *found);
  EXPECT_EQ((*found)->id, "own");
  EXPECT_TRUE((*found)->risks.empty());
  EXPECT_EQ(db.one("SELECT task_id || workspace_id || project_root || cli_id FROM task_tab_bindings "
                   "WHERE terminal_tab_id = 'tab'"),
            "ownw1/rootclaude");
  // A binding wins over the packet's own tab.
  db.exec("UPDATE task_tab_bindings SET task_id = 'other'");
  EXPECT_EQ((*run("tab"))->id, "other");
  // A binding naming a vanished packet falls back and rebinds.
  db.exec("DELETE FROM task_packets WHERE id = 'other'");
  EXPECT_EQ((*run("tab"))->id, "own");
  EXPECT_EQ(db.one("SELECT task_id FROM task_tab_bindings"), "own");
  auto nothing = run("nobody");
  ASSERT_TRUE(nothing.ok());
  EXPECT_FALSE(*nothing);
  EXPECT_EQ(db.one("SELECT count(*) FROM task_tab_bindings"), "1");
}

TEST_F(MessageStore, AWriterBlockedPastTheBusyTimeoutFailsAndChangesNothing) {
  ASSERT_TRUE(qs::append_message_seeds(storage, {seed("t1", "s1", {message("u1", "user", "T1")})}).ok());
  RawDb holder(storage.db_path);
  holder.exec("BEGIN IMMEDIATE");
  auto result = qs::delete_chat_message_record(storage, {"t1", "u1"});
  holder.exec("ROLLBACK");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "database is locked");
  EXPECT_EQ(RawDb(storage.db_path).one("SELECT count(*) FROM chat_messages"), "1");
}

TEST(RecallQuery, MatchExpression) {
  const std::pair<const char*, const char*> cases[] = {
      {"fix the login form", R"("fix" OR "the" OR "login" OR "form")"},
      {"-NOT- (urgent)", R"("urgent")"},
      {"he\"llo", R"("hello")"},
      {"a+b x.y", R"("a+b" OR "x.y")"},
      {"***", ""},
      {"OR AND", ""},
      {"  \t\n ", ""},
      {"x or y", R"("x" OR "or" OR "y")"},
      {"NEAR/2", R"("NEAR/2")"},
      {"error -timeout", R"("error" OR "timeout")"},
      {"run-tests a:b", R"("run tests" OR "a b")"},
      {"测试\xE3\x80\x80通过", R"("测试" OR "通过")"},
  };
  for (const auto& [query, want] : cases) EXPECT_EQ(qs::build_recall_match_expression(query), want) << query;
  // U+0000 separates words like white space; FTS5 would read it as the end of the query.
  EXPECT_EQ(qs::build_recall_match_expression(std::string("deploy\0time\0\0out", 17)),
            R"("deploy" OR "time" OR "out")");
  // A stray lead byte does not swallow the NUL behind it.
  EXPECT_EQ(qs::build_recall_match_expression(std::string("term\xC1\0out", 9)), "\"term\xC1\" OR \"out\"");
}

TEST_F(MessageStore, RecallLimitsAndTabScope) {
  RawDb db(storage.db_path);
  std::string sql =
      "INSERT INTO semantic_memory_fts (terminal_tab_id, cli_id, message_id, chunk_type, created_at, "
      "content) VALUES ";
  for (int i = 0; i < 60; ++i) {
    sql += (i ? "," : "") + std::string("('busy', 'codex', 'm") + std::to_string(i) +
           "', 'assistant_summary', 'c', 'deploy deploy deploy')";
  }
  sql +=
      ",('quiet', 'claude', 'q1', 'command', 'c', 'command ok: deploy script and a much longer text around "
      "it')";
  db.exec(sql);
  auto count = [&](std::optional<std::string> tab, std::optional<std::uint64_t> limit) {
    auto hits = qs::semantic_recall(storage, {"deploy", tab, limit});
    EXPECT_TRUE(hits.ok()) << hits.error();
    return hits.ok() ? hits->size() : 0u;
  };
  EXPECT_EQ(count(std::nullopt, std::nullopt), 20u);
  EXPECT_EQ(count(std::nullopt, 500), 50u);
  EXPECT_EQ(count(std::nullopt, 0), 0u);
  EXPECT_EQ(count("quiet", 5), 1u);
  auto hits = qs::semantic_recall(storage, {"deploy", std::string("quiet"), std::nullopt});
  ASSERT_TRUE(hits.ok() && hits->size() == 1);
  EXPECT_EQ(hits->at(0).cli_id + hits->at(0).chunk_type, "claudecommand");
  auto around_nul = qs::semantic_recall(storage, {std::string("nothing\0deploy", 14), std::nullopt, 3});
  ASSERT_TRUE(around_nul.ok()) << around_nul.error();
  EXPECT_EQ(around_nul->size(), 3u);
  auto none = qs::semantic_recall(storage, {"AND OR", std::nullopt, std::nullopt});
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());

  qs::SemanticRecallHit odd{"t", "c", "m", "k", "x", "c", std::numeric_limits<double>::infinity()};
  EXPECT_EQ(
      qr::to_json_compact(odd),
      R"({"terminalTabId":"t","cliId":"c","messageId":"m","chunkType":"k","content":"x","createdAt":"c",)"
      R"("rank":null})");
}

TEST(MessageRequests, ReaderErrors) {
  struct Case {
    const char* json;
    const char* error;  // nullptr: reads
  };
  auto check = [](const auto& parsed, const Case& c) {
    EXPECT_EQ(parsed.ok() ? std::string("ok") : parsed.error(), c.error ? c.error : "ok") << c.json;
  };
  const Case stream[] = {
      {R"({"terminalTabId":"t","rawContent":"r","updatedAt":"u"})", "missing field `messageId`"},
      {R"({"terminalTabId":"t","messageId":"m","rawContent":"r","content":"c"})",
       "missing field `updatedAt`"},
      {R"({"terminalTabId":"t","messageId":"m","rawContent":null,"content":"c","updatedAt":"u"})",
       "invalid type: null, expected a string"},
      {R"({"terminalTabId":"t","messageId":"m","rawContent":"r","content":"c","updatedAt":"u","role":5,)"
       R"("contentFormat":null,"blocks":[]})",
       nullptr},
      {R"({"terminalTabId":"t","messageId":"m","rawContent":"r","content":"c","updatedAt":"u","promptTokens":-5})",
       "invalid value: integer `-5`, expected u64"},
      {R"(["t","m","r","c",null,null,null,null,null,"u"])", nullptr},
      {R"(["t","m","r","c",null,null,null,null,null])",
       "invalid length 9, expected struct MessageStreamUpdateRequest with 10 elements"},
  };
  for (const auto& c : stream)
    check(qr::read_json_value<qs::MessageStreamUpdateRequest>(*qr::parse_json_text(c.json)), c);

  const Case finalize[] = {
      {R"({"terminalTabId":"t","messageId":"m","rawContent":"r","content":"c","updatedAt":"u","exitCode":130,)"
       R"("transportSession":null})",
       nullptr},
      {R"({"terminalTabId":"t","messageId":"m","rawContent":"r","content":"c","updatedAt":"u","exitCode":2147483648})",
       "invalid value: integer `2147483648`, expected i32"},
      {R"({"terminalTabId":"t","messageId":"m","rawContent":"r","content":"c","updatedAt":"u","exitCode":1.0})",
       "invalid type: floating point `1.0`, expected i32"},
      {R"({"terminalTabId":"t","messageId":"m","rawContent":"r","content":"c","updatedAt":"u","transportSession":[]})",
       "invalid length 0, expected struct AgentTransportSession with 8 elements"},
  };
  for (const auto& c : finalize)
    check(qr::read_json_value<qs::MessageFinalizeRequest>(*qr::parse_json_text(c.json)), c);

  auto bad_block = qr::read_json_value<qs::MessageFinalizeRequest>(*qr::parse_json_text(
      R"({"terminalTabId":"t","messageId":"m","rawContent":"r","content":"c","updatedAt":"u","blocks":[{"kind":"x"}]})"));
  ASSERT_FALSE(bad_block.ok());
  EXPECT_EQ(bad_block.error().rfind("unknown variant `x`", 0), 0u) << bad_block.error();

  const Case small[] = {
      {R"(["t","m"])", nullptr},
      {R"(["t"])", "invalid length 1, expected struct MessageDeleteRequest with 2 elements"},
      {R"(["t","m","x"])", "invalid length 3, expected fewer elements in array"},
      {R"("t")", "invalid type: string \"t\", expected struct MessageDeleteRequest"},
  };
  for (const auto& c : small)
    check(qr::read_json_value<qs::MessageDeleteRequest>(*qr::parse_json_text(c.json)), c);

  check(qr::read_json_value<qs::MessageEventsAppendRequest>(*qr::parse_json_text("[]")),
        {"[]", "invalid length 0, expected struct MessageEventsAppendRequest with 1 element"});
  check(qr::read_json_value<qs::MessageEventsAppendRequest>(*qr::parse_json_text(R"({"seeds":null})")),
        {"seeds null", "invalid type: null, expected a sequence"});
  check(qr::read_json_value<qs::SemanticRecallRequest>(*qr::parse_json_text(R"({"query":"q","limit":-1})")),
        {"limit -1", "invalid value: integer `-1`, expected usize"});
  auto blocks = qr::read_json_value<qs::MessageBlocksUpdateRequest>(*qr::parse_json_text(R"(["m",null])"));
  ASSERT_TRUE(blocks.ok());
  EXPECT_FALSE(blocks->blocks);
}

}  // namespace

// However a reply ends, its text is in the store once: not again as its raw
// text, nor in pieces its stream left, nor in the event that logged the end;
// a message added whole (a pasted prompt) keeps no second copy as its raw
// text. Rows an older store wrote read as they were written.
TEST_F(MessageStore, AMessageKeepsItsTextOnceAndOlderRowsReadAsWritten) {
  auto text_of = [](const std::string& id) {
    std::string text;
    for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i) + " of the reply\n";
    return text + "the end of " + id + " alone";
  };
  std::vector<qs::PersistedChatMessage> messages{message("u1", "user", "T0")};
  for (const char* id : {"finalised", "closed", "rewritten", "appended"})
    messages.push_back(message(id, "assistant", "T1", true));
  // Added whole: a raw text equal to its text, and one of its own.
  auto pasted = message("pasted", "user", "T0");
  pasted.raw_content = pasted.content = text_of("pasted");
  auto marked = message("pasted-own", "user", "T0");
  marked.content = text_of("pasted-own");
  marked.raw_content = "**" + marked.content + "**";
  messages.push_back(pasted);
  messages.push_back(marked);
  ASSERT_TRUE(qs::append_message_seeds(storage, {seed("t1", "s1", messages)}).ok());
  // Each streams its text in two parts first.
  for (const char* id : {"finalised", "closed", "rewritten", "appended"}) {
    const std::string text = text_of(id);
    const std::size_t half = text.size() / 2;
    for (std::size_t from : {std::size_t{0}, half}) {
      qs::MessageStreamAppendRequest part;
      part.terminal_tab_id = "t1";
      part.message_id = id;
      part.raw_from = part.content_from = from;
      part.raw_append = part.content_append = text.substr(from, from == 0 ? half : std::string::npos);
      part.keep_blocks = true;
      part.updated_at = "U1";
      ASSERT_TRUE(qs::append_chat_message_stream(storage, part).ok()) << id;
    }
  }
  qs::MessageFinalizeRequest done;
  done.terminal_tab_id = "t1";
  done.raw_content = done.content = text_of("finalised");
  done.message_id = "finalised";
  done.blocks = qs::BlockList{qs::ChatMessageBlock{qs::ChatMessageBlock::Plan{"1. write"}}};
  done.updated_at = "U2";
  // A raw text that follows the text until a change of its own.
  ASSERT_TRUE(
      qs::append_message_seeds(storage, {seed("t1", "s1", {message("diverged", "assistant", "T1", true)})})
          .ok());
  for (const auto& [raw, text] : {std::pair{"first,", "first,"}, std::pair{"**second**", "second"}}) {
    qs::MessageStreamAppendRequest part;
    part.terminal_tab_id = "t1";
    part.message_id = "diverged";
    part.raw_from = part.content_from = 6;
    if (raw == std::string("first,")) part.raw_from = part.content_from = 0;
    part.raw_append = raw;
    part.content_append = text;
    part.keep_blocks = true;
    part.updated_at = "U1";
    ASSERT_TRUE(qs::append_chat_message_stream(storage, part).ok());
  }
  {
    RawDb db(storage.db_path);
    db.with_messages_as_read();
    EXPECT_EQ(db.one("SELECT raw_content || '|' || content FROM messages_as_read WHERE id = 'diverged'"),
              "first,**second**|first,second");
  }
  ASSERT_TRUE(qs::finalize_chat_message(storage, done).ok());
  for (const char* id : {"rewritten", "appended"}) {
    done.message_id = id;
    done.raw_content = done.content = "short " + std::string(id);
    ASSERT_TRUE(qs::finalize_chat_message(storage, done).ok()) << id;
  }
  ASSERT_TRUE(qs::close_interrupted_messages(storage).ok());
  // A finished reply changed again, whole and by an append.
  qs::MessageStreamUpdateRequest whole;
  whole.terminal_tab_id = "t1";
  whole.message_id = "rewritten";
  whole.raw_content = whole.content = text_of("rewritten");
  whole.updated_at = "U3";
  ASSERT_TRUE(qs::update_chat_message_stream(storage, whole).ok());
  qs::MessageStreamAppendRequest more;
  more.terminal_tab_id = "t1";
  more.message_id = "appended";
  more.raw_from = more.content_from = std::string("short appended").size();
  more.raw_append = more.content_append = text_of("appended");
  more.keep_blocks = true;
  more.updated_at = "U3";
  ASSERT_TRUE(qs::append_chat_message_stream(storage, more).ok());

  // Rows as an older store wrote them: the raw text repeated, absent, or its own.
  RawDb db(storage.db_path);
  db.exec(
      "INSERT INTO chat_messages (id, session_id, terminal_tab_id, message_order, role, timestamp, content, "
      "raw_content, is_streaming) VALUES ('old-same', 's1', 't1', 10, 'assistant', 'T', 'same', 'same', 0), "
      "('old-none', 's1', 't1', 11, 'assistant', 'T', 'none', NULL, 0), "
      "('old-own', 's1', 't1', 12, 'assistant', 'T', 'text', '**raw**', 0)");
  db.with_messages_as_read();

  // Where the store keeps a message's texts, and how often each holds the end of `id`.
  auto copies = [&](const std::string& id) {
    const std::string end = "'the end of " + id + " alone'";
    auto count = [&](const std::string& column, const std::string& table) {
      return "(SELECT COALESCE(SUM((length(CAST(" + column + " AS TEXT)) - length(replace(CAST(" + column +
             " AS TEXT), " + end + ", ''))) / length(" + end + ")), 0) FROM " + table + ")";
    };
    return db.one("SELECT " + count("content", "chat_messages") + " + " +
                  count("raw_content", "chat_messages") + " + " + count("blocks_json", "chat_messages") +
                  " + " + count("piece", "message_stream_pieces") + " + " +
                  count("payload_json", "message_events"));
  };
  for (const char* id : {"finalised", "closed", "rewritten", "appended", "pasted"}) {
    const std::string text = id == std::string("appended") ? "short appended" + text_of(id) : text_of(id);
    if (id != std::string("pasted")) EXPECT_EQ(copies(id), "1") << id;
    EXPECT_EQ(db.one("SELECT raw_content = content AND content = '" + text +
                     "' FROM messages_as_read WHERE id = '" + id + "'"),
              "1")
        << id;
  }
  EXPECT_EQ(
      db.one("SELECT group_concat(id || '=' || COALESCE(raw_content, 'NULL'), ' ') FROM messages_as_read "
             "WHERE id LIKE 'old-%' ORDER BY message_order"),
      "old-same=same old-none=NULL old-own=**raw**");
  EXPECT_EQ(db.one("SELECT raw_content || '|' || content FROM messages_as_read WHERE id = 'diverged'"),
            "first,**second**|first,second");
  // An added message's text is in its row and in the log of its append, once each.
  EXPECT_EQ(copies("pasted"), "2");
  EXPECT_EQ(copies("pasted-own"), "4");
  EXPECT_EQ(
      db.one("SELECT raw_content = '**' || content || '**' FROM messages_as_read WHERE id = 'pasted-own'"),
      "1");
  EXPECT_EQ(db.one("SELECT count(*) FROM message_stream_pieces"), "0");
}
