/*
 * Stores chat messages, their streamed growth and the event log that goes with them. Messages
 * arrive through append_message_seeds, grow by whole texts or by differences, and may later get
 * new blocks, be deleted, or be closed as interrupted. While a message streams, its growing fields
 * go through the streamed text helpers and its row takes just the short columns; once it is
 * finished, a change rewrites the row's texts. Row changes and their log events share one write
 * transaction, so that the log and the messages agree.
 */
#include "storage/message_store.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/time_text.hpp"
#include "records/record_helpers.hpp"
#include "storage/internal/connection.hpp"
#include "storage/internal/conversation_reads.hpp"
#include "storage/internal/kernel_ops.hpp"
#include "storage/internal/streamed_texts.hpp"
#include "storage/internal/tables.hpp"

namespace quarrow::storage {

namespace {

// Where the next message of a session goes. Orders are read as integers and
// kept below the top of their range: a session whose orders would pass it,
// or hold one that is not an integer, is numbered again from 0 in its
// order first, so one odd value never stops the writes after it.
std::int64_t next_message_order(sqlite3* db, const std::string& session_id, std::size_t adding) {
  Statement order(db,
                  "SELECT COUNT(*), MAX(CASE WHEN typeof(message_order) = 'integer' THEN message_order END), "
                  "COUNT(CASE WHEN typeof(message_order) <> 'integer' THEN 1 END) FROM chat_messages "
                  "WHERE session_id = ?1");
  order.bind(1, session_id);
  if (!order.step()) return 0;
  const std::int64_t count = order.integer(0);
  const std::optional<std::int64_t> top = order.optional_integer(1);
  const bool odd = order.integer(2) > 0;
  (void)order.take_repaired();
  // Half the integer range leaves room, so that numbering the new messages cannot overflow. With
  // orders 0 to 4 and two to add, top is 4 and the next order 5; an empty session has no top and
  // starts at 0.
  constexpr std::int64_t kRoom = std::numeric_limits<std::int64_t>::max() / 2;
  if (!odd && (!top || *top < kRoom - static_cast<std::int64_t>(adding))) return top ? *top + 1 : 0;
  order.reset();
  // SQLite sorts numbers before text, so orders 3, 7 and 'x' become 0, 1 and 2, with rows of equal
  // order following their rowid. The count read before, here 3, is then the next free order.
  Statement renumber(db,
                     "UPDATE chat_messages SET message_order = placed.n FROM (SELECT rowid AS r, "
                     "ROW_NUMBER() OVER (ORDER BY message_order, rowid) - 1 AS n FROM chat_messages "
                     "WHERE session_id = ?1) AS placed WHERE chat_messages.rowid = placed.r");
  renumber.bind(1, session_id);
  renumber.run();
  return count;
}

// An id is one message: one stored in another conversation is not taken
// for this one, and the append fails saying so instead of keeping nothing.
void refuse_id_of_another_session(sqlite3* db, const std::string& message_id, const std::string& session_id) {
  // Called after an insert was ignored. The same session means a plain repeat, so it returns
  // quietly; another session fails. The message names the tab by its title, or by its id when no
  // title is found.
  Statement owner(db,
                  "SELECT m.session_id, coalesce(t.title, m.terminal_tab_id) FROM chat_messages m "
                  "LEFT JOIN terminal_tabs t ON t.id = m.terminal_tab_id WHERE m.id = ?1");
  owner.bind(1, message_id);
  if (!owner.step() || owner.text_view(0) == session_id) return;
  fail_store("消息 " + message_id + " 已保存在标签页「" + owner.text(1) +
             "」的对话中，同一个消息 ID 不能再用于另一个对话；这次没有保存任何消息。");
}

// An appended message's insert. A raw text equal to the text (a pasted
// prompt) is written once, as a finished row keeps it.
std::string insert_message_sql() {
  const auto names = rows::names<PersistedChatMessage>(true);
  const auto place = [&](std::string_view name) {
    return static_cast<int>(std::ranges::find(names, name) - names.begin()) + 1;
  };
  const int raw = place("raw_content");
  std::string sql = insert_sql<PersistedChatMessage>({"session_id", "terminal_tab_id", "message_order"},
                                                     "INSERT OR IGNORE");
  const std::string parameter = "?" + std::to_string(raw);
  // The comma after the number keeps ?5 from matching inside ?57, and + 2 steps over the leading
  // comma and space so that just the parameter is replaced. This needs raw_content to have a
  // parameter on both sides.
  const std::size_t at = sql.find(", " + parameter + ",") + 2;
  return sql.replace(at, parameter.size(), raw_content_written(raw, place("content")));
}

// An appended message as the log keeps it: whole, its text once (a raw text
// equal to it is left out, as the row leaves it).
std::string logged_appended(const PersistedChatMessage& m) {
  if (!m.raw_content || *m.raw_content != m.content) return logged_json(m);
  PersistedChatMessage once = m;
  once.raw_content.reset();
  return logged_json(once);
}

}  // namespace

Status append_chat_messages(const TerminalStorage& storage, const MessageEventsAppendRequest& request) {
  return append_message_seeds(storage, request.seeds);
}

// All seeds go into one transaction, so an id refused in the last seed also keeps the messages of
// the first from being saved.
Status append_message_seeds(const TerminalStorage& storage, const std::vector<MessageSessionSeed>& seeds) {
  return guarded([&] {
    auto db = connect(storage);
    write_transaction(db.get(), [&] {
      for (const auto& seed : seeds) {
        const auto& s = seed.session;
        // The tab is the key and the session id is among the updated columns, so a tab has one
        // session row, and a seed with a new id takes it over.
        static const std::string upsert_session = upsert_sql<PersistedConversationSession>(
            "terminal_tab_id", {"id", "workspace_id", "project_root", "project_name",
                                "compacted_summaries_json", "last_compacted_at", "created_at", "updated_at"});
        Statement session(db.get(), upsert_session);
        bind_row(session, s);
        session.run();

        // Asked once per seed and counted on from there. The number rises just for a stored
        // message, so repeats leave no gap: with top 9 and the second of three already stored, the
        // new orders are 10 and 11.
        std::int64_t next_order = next_message_order(db.get(), s.id, seed.messages.size());
        static const std::string insert_message = insert_message_sql();
        Statement insert(db.get(), insert_message);
        for (const auto& m : seed.messages) {
          insert.reset();
          // bind_row returns the next free parameter; the three values bound after it must follow
          // the column order given to insert_sql in insert_message_sql.
          int next = bind_row(insert, m);
          insert.bind(next, s.id).bind(next + 1, seed.terminal_tab_id).bind(next + 2, next_order);
          if (insert.run() == 0) {
            // Stored before in this session: appending it again changes nothing.
            refuse_id_of_another_session(db.get(), m.id, s.id);
            continue;
          }
          drop_stream_pieces(db.get(), m.id);  // none of an earlier message of that id shows in it
          insert_message_event(db.get(), seed.terminal_tab_id, s.id, m.id, "append", logged_appended(m),
                               m.timestamp);
          ++next_order;
        }
      }
    });
  });
}

// Finishes the messages still marked as streaming, with a notice that they were cut off, and
// returns how many there were. A reply that is really still streaming would be closed as well, so
// this has to run when none is.
Expected<std::size_t> close_interrupted_messages(const TerminalStorage& storage) {
  return guarded([&] {
    auto db = connect(storage);
    return write_transaction(db.get(), [&] {
      Statement streaming(db.get(), select_from<PersistedChatMessage>() + " WHERE is_streaming = 1");
      // Read in full before the loop, which clears the flag this query selects on.
      const auto messages = read_rows<PersistedChatMessage>(streaming);
      Statement update(db.get(), "UPDATE chat_messages SET raw_content = " + raw_content_written(1, 2) +
                                     ", content = ?2, content_format = ?3, "
                                     "blocks_json = ?4, is_streaming = 0, exit_code = ?5 WHERE id = ?6");
      for (PersistedChatMessage m : messages) {
        // The raw text is preferred, and the shown text stands in when it is missing or empty.
        // Text of nothing but white space counts as none: the notice then becomes the message
        // itself, in log format. Otherwise the text stays. Either way the notice is also given as
        // a warning block.
        const std::string original = m.raw_content && !m.raw_content->empty() ? *m.raw_content : m.content;
        const bool has_text = !records::trim_unicode_whitespace_view(original).empty();
        const std::string notice = has_text ? kInterruptedPartial : kInterruptedNoText;
        if (!has_text) {
          m.raw_content = notice;
          m.content = notice;
          m.content_format = "log";
        } else {
          m.raw_content = original;
        }
        BlockList blocks = m.blocks.value_or(BlockList{});
        // A request without a state is treated as pending and expires; one already answered keeps
        // its state.
        for (auto& block : blocks)
          if (auto* ask = std::get_if<ChatMessageBlock::ApprovalRequest>(&block.value);
              ask && (!ask->state || *ask->state == "pending"))
            ask->state = kApprovalExpired;
        const ChatMessageBlock warning{ChatMessageBlock::Status{"warning", notice}};
        // Compared as a whole block, so the same warning is not added twice.
        if (std::find(blocks.begin(), blocks.end(), warning) == blocks.end()) blocks.push_back(warning);
        update.reset();
        // A known exit code is kept; without one the message ends with 1.
        update.bind(1, m.raw_content)
            .bind(2, m.content)
            .bind(3, m.content_format)
            .bind(4, encode_json_optional_blocks(blocks))
            .bind(5, std::optional<std::int32_t>(m.exit_code.value_or(1)))
            .bind(6, m.id);
        update.run();
        drop_stream_pieces(db.get(), m.id);
        drop_stream_event(db.get(), m.id);
      }
      return messages.size();
    });
  });
}

namespace {

// What a stream update changes of the message's short columns; the row is
// written only when one of them differs, as writing it costs its whole size.
void set_stream_columns(sqlite3* db, const std::string& message_id, const std::string& terminal_tab_id,
                        const std::optional<std::string>& content_format,
                        const std::optional<std::uint64_t>& prompt_tokens,
                        const std::optional<std::uint64_t>& completion_tokens,
                        const std::optional<std::uint64_t>& total_tokens) {
  // IS NOT treats NULL as a value: a stored NULL against a new 5 counts as a difference, two NULLs
  // do not. A plain inequality would give NULL for the first case, and a first token count would
  // not be written.
  Statement update(
      db,
      "UPDATE chat_messages SET content_format = ?1, prompt_tokens = ?2, completion_tokens = ?3, "
      "total_tokens = ?4 WHERE id = ?5 AND terminal_tab_id = ?6 AND (content_format IS NOT ?1 "
      "OR prompt_tokens IS NOT ?2 OR completion_tokens IS NOT ?3 OR total_tokens IS NOT ?4)");
  update.bind(1, content_format).bind_count(2, prompt_tokens).bind_count(3, completion_tokens);
  update.bind_count(4, total_tokens).bind(5, message_id).bind(6, terminal_tab_id);
  update.run();
}

// A message that no longer streams is written whole, as it was before any stream.
void update_finished_row(sqlite3* db, const MessageStreamUpdateRequest& request) {
  Statement update(db, "UPDATE chat_messages SET raw_content = " + raw_content_written(1, 2) +
                           ", content = ?2, content_format = ?3, "
                           "blocks_json = ?4, prompt_tokens = ?5, completion_tokens = ?6, total_tokens = ?7 "
                           "WHERE id = ?8 AND terminal_tab_id = ?9");
  update.bind(1, request.raw_content).bind(2, request.content).bind(3, request.content_format);
  update.bind(4, encode_json_optional_blocks(request.blocks)).bind_count(5, request.prompt_tokens);
  update.bind_count(6, request.completion_tokens).bind_count(7, request.total_tokens);
  update.bind(8, request.message_id).bind(9, request.terminal_tab_id);
  update.run();
}

}  // namespace

// Takes the whole text each time but stores and logs the difference. With Hello stored and Hello
// world sent, the shared start is Hello, content_from marks its end, and content_append is the
// rest: a space and world.
Status update_chat_message_stream(const TerminalStorage& storage, const MessageStreamUpdateRequest& request) {
  return guarded([&] {
    auto db = connect(storage);
    write_transaction(db.get(), [&] {
      const StreamedRow row = find_streamed_row(db.get(), request.message_id, request.terminal_tab_id);
      // There are three cases. A streaming message takes the difference below; a finished one is
      // rewritten whole and logged without its texts, because its row has them; one not found
      // changes no message, and the log keeps the request in full.
      if (!row.streaming) {
        // As the store always took it: what matches no message changes none and is still logged.
        if (row.found) update_finished_row(db.get(), request);
        touch_conversation_session(db.get(), request.terminal_tab_id, request.updated_at);
        replace_stream_event(db.get(), request.terminal_tab_id, request.message_id,
                             row.found ? logged_json_without_texts(request) : logged_json(request),
                             request.updated_at);
        return;
      }
      // A streaming reply keeps what it shares with the stored text: the log says what changed.
      MessageStreamAppendRequest change;
      change.terminal_tab_id = request.terminal_tab_id;
      change.message_id = request.message_id;
      change.content_format = request.content_format;
      change.prompt_tokens = request.prompt_tokens;
      change.completion_tokens = request.completion_tokens;
      change.total_tokens = request.total_tokens;
      change.updated_at = request.updated_at;
      // When raw and shown text are the same and the stored raw text still follows the shown one,
      // a single write serves both. Once they part, raw_text_own comes before the raw text is
      // written, and the raw text before the content; append_chat_message_stream keeps that order
      // too.
      const bool follows =
          request.raw_content == request.content && raw_follows_text(db.get(), request.message_id);
      if (!follows) {
        raw_text_own(db.get(), request.message_id);
        const SharedStart raw =
            write_streamed(db.get(), request.message_id, StreamedField::raw_content, request.raw_content);
        // The change counts its start in units, while substr cuts by bytes; the two fields of
        // SharedStart must not be swapped.
        change.raw_from = raw.units;
        change.raw_append = request.raw_content.substr(raw.bytes);
      }
      const SharedStart content =
          write_streamed(db.get(), request.message_id, StreamedField::content, request.content);
      change.content_from = content.units;
      change.content_append = request.content.substr(content.bytes);
      if (follows) {
        // The logged change names both texts even though one was written; equal starts and equal
        // appended parts are also what append_chat_message_stream tests before it lets the raw
        // text follow.
        change.raw_from = change.content_from;
        change.raw_append = change.content_append;
      }
      const std::optional<std::string> blocks = encode_json_optional_blocks(request.blocks);
      const SharedStart kept_blocks =
          write_streamed(db.get(), request.message_id, StreamedField::blocks_json,
                         blocks ? std::optional<std::string_view>(*blocks) : std::nullopt);
      // Blocks are kept when the shared start covers the whole new encoding: 120 shared bytes of
      // 120 means unchanged, 80 of 120 means the change carries them. Absent blocks are never
      // marked as kept, so the log shows that there are none.
      change.keep_blocks = blocks && kept_blocks.bytes == blocks->size();
      if (!change.keep_blocks) change.blocks = request.blocks;
      set_stream_columns(db.get(), request.message_id, request.terminal_tab_id, request.content_format,
                         request.prompt_tokens, request.completion_tokens, request.total_tokens);
      touch_conversation_session(db.get(), request.terminal_tab_id, request.updated_at);
      replace_stream_event(db.get(), request.terminal_tab_id, request.message_id, logged_json(change),
                           request.updated_at);
    });
  });
}

// Takes a difference instead of whole texts: each text keeps its stored start up to the given
// position and goes on with the appended part. Depending on the row, the difference is spliced
// into the streamed fields, used to rebuild a finished row, or, when no message matches, just
// logged.
Status append_chat_message_stream(const TerminalStorage& storage, const MessageStreamAppendRequest& request) {
  return guarded([&] {
    auto db = connect(storage);
    write_transaction(db.get(), [&] {
      const StreamedRow row = find_streamed_row(db.get(), request.message_id, request.terminal_tab_id);
      if (row.streaming) {
        const bool follows = request.raw_from == request.content_from &&
                             request.raw_append == request.content_append &&
                             raw_follows_text(db.get(), request.message_id);
        if (!follows) {
          raw_text_own(db.get(), request.message_id);
          splice_streamed(db.get(), request.message_id, StreamedField::raw_content, request.raw_from,
                          request.raw_append);
        }
        splice_streamed(db.get(), request.message_id, StreamedField::content, request.content_from,
                        request.content_append);
        // With keep_blocks set the stored blocks stay as they are; without it, absent blocks are
        // written as none.
        if (!request.keep_blocks) {
          const std::optional<std::string> blocks = encode_json_optional_blocks(request.blocks);
          write_streamed(db.get(), request.message_id, StreamedField::blocks_json,
                         blocks ? std::optional<std::string_view>(*blocks) : std::nullopt);
        }
        set_stream_columns(db.get(), request.message_id, request.terminal_tab_id, request.content_format,
                           request.prompt_tokens, request.completion_tokens, request.total_tokens);
      } else if (row.found) {
        // A message that no longer streams is written whole, as it was before any stream.
        std::string raw;
        std::string content;
        {
          // Both texts are built inside this block, while find still stands on its row, since the
          // views point into that row. A raw text that is NULL reads as empty.
          Statement find(db.get(), "SELECT COALESCE(" + std::string(kStreamedRawContent) + ", ''), " +
                                       std::string(kStreamedContent) + " FROM chat_messages WHERE id = ?1");
          find.bind(1, request.message_id);
          find.step();
          raw = spliced(StreamedField::raw_content, find.text_view(0), request.raw_from, request.raw_append);
          content = spliced(StreamedField::content, find.text_view(1), request.content_from,
                            request.content_append);
        }
        // Leaving ?4 out when the blocks are kept works because the parameters are numbered: ?5 to
        // ?9 keep their places.
        const std::string sql = "UPDATE chat_messages SET raw_content = " + raw_content_written(1, 2) +
                                ", content = ?2, content_format = ?3, " +
                                (request.keep_blocks ? "" : "blocks_json = ?4, ") +
                                "prompt_tokens = ?5, completion_tokens = ?6, total_tokens = ?7 WHERE id = ?8 "
                                "AND terminal_tab_id = ?9";
        Statement update(db.get(), sql);
        update.bind(1, raw).bind(2, content).bind(3, request.content_format);
        if (!request.keep_blocks) update.bind(4, encode_json_optional_blocks(request.blocks));
        update.bind_count(5, request.prompt_tokens).bind_count(6, request.completion_tokens);
        update.bind_count(7, request.total_tokens)
            .bind(8, request.message_id)
            .bind(9, request.terminal_tab_id);
        update.run();
      }
      touch_conversation_session(db.get(), request.terminal_tab_id, request.updated_at);
      // The log's one stream row holds the change, not the whole text again;
      // of a finished message, not even that: its row holds the text it made.
      replace_stream_event(
          db.get(), request.terminal_tab_id, request.message_id,
          !row.streaming && row.found ? logged_json_without_texts(request) : logged_json(request),
          request.updated_at);
    });
  });
}

Status update_chat_message_blocks(const TerminalStorage& storage, const MessageBlocksUpdateRequest& request) {
  return guarded([&] {
    auto db = connect(storage);
    write_transaction(db.get(), [&] {
      // The event names the message's own tab, so deleting that tab's session removes it too.
      std::string tab;
      {
        // With no such message the tab stays empty, the update changes nothing, and the event is
        // logged all the same.
        Statement find(db.get(), "SELECT terminal_tab_id FROM chat_messages WHERE id = ?1");
        find.bind(1, request.message_id);
        if (find.step()) tab = find.text(0);
      }
      {
        Statement update(db.get(), "UPDATE chat_messages SET blocks_json = ?1 WHERE id = ?2");
        update.bind(1, encode_json_optional_blocks(request.blocks)).bind(2, request.message_id);
        update.run();
      }
      // Pieces streamed earlier for the blocks are out of date once the column is written whole.
      // Pieces of the texts are left alone, as the message may still be streaming.
      drop_stream_pieces(db.get(), request.message_id, StreamedField::blocks_json);
      insert_message_event(db.get(), tab, std::nullopt, request.message_id, "blocks_update",
                           logged_json(request), std::nullopt);
    });
  });
}

Status delete_chat_message_record(const TerminalStorage& storage, const MessageDeleteRequest& request) {
  return guarded([&] {
    auto db = connect(storage);
    write_transaction(db.get(), [&] {
      {
        Statement del(db.get(), "DELETE FROM chat_messages WHERE id = ?1 AND terminal_tab_id = ?2");
        del.bind(1, request.message_id).bind(2, request.terminal_tab_id);
        // Pieces go just when a row went: an id given with the wrong tab must not strip a message
        // that stays.
        if (del.run() > 0) drop_stream_pieces(db.get(), request.message_id);
      }
      touch_conversation_session(db.get(), request.terminal_tab_id, now_rfc3339_local_nanos());
      insert_message_event(db.get(), request.terminal_tab_id, std::nullopt, request.message_id, "delete",
                           logged_json(request), std::nullopt);
    });
  });
}

Expected<std::vector<std::string>> tabs_with_conversations(const TerminalStorage& storage) {
  return guarded([&] {
    auto db = connect(storage);
    // UNION also drops repeats, and covers tabs that have a session without messages or messages
    // without a session.
    Statement rows(db.get(),
                   "SELECT terminal_tab_id FROM conversation_sessions UNION "
                   "SELECT terminal_tab_id FROM chat_messages");
    std::vector<std::string> ids;
    while (rows.step()) ids.push_back(rows.text(0));
    return ids;
  });
}

Status delete_chat_session_by_tab(const TerminalStorage& storage, const std::string& terminal_tab_id) {
  return guarded([&] {
    auto db = connect(storage);
    write_transaction(db.get(), [&] {
      // The lookup has to come before the deletes, which remove the bindings that tie the tab to
      // its task.
      auto packet = find_task_packet_for_tab(db.get(), terminal_tab_id);
      auto by_tab = [&](const char* sql) {
        Statement stmt(db.get(), sql);
        stmt.bind(1, terminal_tab_id);
        stmt.run();
      };
      by_tab("DELETE FROM message_events WHERE terminal_tab_id = ?1");
      drop_stream_pieces_of_tab(db.get(), terminal_tab_id);
      by_tab("DELETE FROM chat_messages WHERE terminal_tab_id = ?1");
      by_tab("DELETE FROM conversation_sessions WHERE terminal_tab_id = ?1");
      // A deleted conversation must not come back through recall.
      by_tab("DELETE FROM semantic_memory_fts WHERE terminal_tab_id = ?1");
      // A closed tab keeps its prompt for an undo until its conversation goes.
      by_tab("DELETE FROM queued_chat_messages WHERE terminal_tab_id = ?1");
      if (!packet) return;
      by_tab("DELETE FROM task_tab_bindings WHERE terminal_tab_id = ?1");
      auto by_task = [&](const char* sql) {
        Statement stmt(db.get(), sql);
        stmt.bind(1, packet->id);
        stmt.run();
      };
      {
        // Another tab may share the task. With two tabs bound, deleting the first leaves a count
        // of 1 and the task's data stays; deleting the second leaves 0, and the boundaries,
        // snapshots and packet go.
        Statement left(db.get(), "SELECT COUNT(*) FROM task_tab_bindings WHERE task_id = ?1");
        left.bind(1, packet->id);
        if (left.step() && left.integer(0) != 0) return;
      }
      by_task("DELETE FROM compact_boundaries WHERE task_id = ?1");
      by_task("DELETE FROM context_snapshots WHERE task_id = ?1");
      by_task("DELETE FROM task_packets WHERE id = ?1");
    });
  });
}

}  // namespace quarrow::storage
