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
  constexpr std::int64_t kRoom = std::numeric_limits<std::int64_t>::max() / 2;
  if (!odd && (!top || *top < kRoom - static_cast<std::int64_t>(adding))) return top ? *top + 1 : 0;
  order.reset();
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
  Statement owner(db,
                  "SELECT m.session_id, coalesce(t.title, m.terminal_tab_id) FROM chat_messages m "
                  "LEFT JOIN terminal_tabs t ON t.id = m.terminal_tab_id WHERE m.id = ?1");
  owner.bind(1, message_id);
  if (!owner.step() || owner.text_view(0) == session_id) return;
  fail_store("消息 " + message_id + " 已保存在标签页「" + owner.text(1) +
             "」的对话中，同一个消息 ID 不能再用于另一个对话；这次没有保存任何消息。");
}

}  // namespace

Status append_chat_messages(const TerminalStorage& storage, const MessageEventsAppendRequest& request) {
  return append_message_seeds(storage, request.seeds);
}

Status append_message_seeds(const TerminalStorage& storage, const std::vector<MessageSessionSeed>& seeds) {
  return guarded([&] {
    auto db = connect(storage);
    write_transaction(db.get(), [&] {
      for (const auto& seed : seeds) {
        const auto& s = seed.session;
        static const std::string upsert_session = upsert_sql<PersistedConversationSession>(
            "terminal_tab_id", {"id", "workspace_id", "project_root", "project_name",
                                "compacted_summaries_json", "last_compacted_at", "created_at", "updated_at"});
        Statement session(db.get(), upsert_session);
        bind_row(session, s);
        session.run();

        std::int64_t next_order = next_message_order(db.get(), s.id, seed.messages.size());
        static const std::string insert_message = insert_sql<PersistedChatMessage>(
            {"session_id", "terminal_tab_id", "message_order"}, "INSERT OR IGNORE");
        Statement insert(db.get(), insert_message);
        for (const auto& m : seed.messages) {
          insert.reset();
          int next = bind_row(insert, m);
          insert.bind(next, s.id).bind(next + 1, seed.terminal_tab_id).bind(next + 2, next_order);
          if (insert.run() == 0) {
            // Stored before in this session: appending it again changes nothing.
            refuse_id_of_another_session(db.get(), m.id, s.id);
            continue;
          }
          insert_message_event(db.get(), seed.terminal_tab_id, s.id, m.id, "append", logged_json(m),
                               m.timestamp);
          ++next_order;
        }
      }
    });
  });
}

Expected<std::size_t> close_interrupted_messages(const TerminalStorage& storage) {
  return guarded([&] {
    auto db = connect(storage);
    return write_transaction(db.get(), [&] {
      Statement streaming(db.get(), select_from<PersistedChatMessage>() + " WHERE is_streaming = 1");
      const auto messages = read_rows<PersistedChatMessage>(streaming);
      Statement update(db.get(),
                       "UPDATE chat_messages SET raw_content = ?1, content = ?2, content_format = ?3, "
                       "blocks_json = ?4, is_streaming = 0, exit_code = ?5 WHERE id = ?6");
      for (PersistedChatMessage m : messages) {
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
        for (auto& block : blocks)
          if (auto* ask = std::get_if<ChatMessageBlock::ApprovalRequest>(&block.value);
              ask && (!ask->state || *ask->state == "pending"))
            ask->state = kApprovalExpired;
        const ChatMessageBlock warning{ChatMessageBlock::Status{"warning", notice}};
        if (std::find(blocks.begin(), blocks.end(), warning) == blocks.end()) blocks.push_back(warning);
        update.reset();
        update.bind(1, m.raw_content)
            .bind(2, m.content)
            .bind(3, m.content_format)
            .bind(4, encode_json_optional_blocks(blocks))
            .bind(5, std::optional<std::int32_t>(m.exit_code.value_or(1)))
            .bind(6, m.id);
        update.run();
      }
      return messages.size();
    });
  });
}

Status update_chat_message_stream(const TerminalStorage& storage, const MessageStreamUpdateRequest& request) {
  return guarded([&] {
    auto db = connect(storage);
    write_transaction(db.get(), [&] {
      {
        Statement update(db.get(),
                         "UPDATE chat_messages SET raw_content = ?1, content = ?2, content_format = ?3, "
                         "blocks_json = ?4, prompt_tokens = ?5, completion_tokens = ?6, total_tokens = ?7 "
                         "WHERE id = ?8 AND terminal_tab_id = ?9");
        update.bind(1, request.raw_content).bind(2, request.content).bind(3, request.content_format);
        update.bind(4, encode_json_optional_blocks(request.blocks)).bind_count(5, request.prompt_tokens);
        update.bind_count(6, request.completion_tokens).bind_count(7, request.total_tokens);
        update.bind(8, request.message_id).bind(9, request.terminal_tab_id);
        update.run();
      }
      touch_conversation_session(db.get(), request.terminal_tab_id, request.updated_at);
      replace_stream_event(db.get(), request.terminal_tab_id, request.message_id, logged_json(request),
                           request.updated_at);
    });
  });
}

namespace {

// The bytes of the first `units` UTF-16 units of UTF-8 `text`, or nothing
// when the text is shorter or the count ends inside a character.
std::optional<std::size_t> utf16_prefix_bytes(std::string_view text, std::uint64_t units) {
  std::size_t at = 0;
  std::uint64_t counted = 0;
  while (counted < units) {
    // Runs of ASCII, eight bytes at a time: a long reply is mostly that.
    std::uint64_t word = 0;
    if (units - counted >= 8 && text.size() - at >= 8) {
      std::memcpy(&word, text.data() + at, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        at += 8;
        counted += 8;
        continue;
      }
    }
    if (at >= text.size()) return std::nullopt;
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    counted += length == 4 ? 2 : 1;
    at += length;
  }
  if (counted != units || at > text.size()) return std::nullopt;
  return at;
}

// Writes `stored` cut at `from` units, then `append`, into `out`.
void splice(std::string& out, std::string_view stored, std::uint64_t from, std::string_view append,
            const char* what) {
  const auto kept = utf16_prefix_bytes(stored, from);
  if (!kept)
    fail_store(std::string("The stored ") + what + " holds fewer than " + std::to_string(from) +
               " units of text; send the whole text.");
  out.assign(stored.substr(0, *kept)).append(append);
}

// A long reply's texts are rebuilt at every update: the buffers stay with the
// thread, so an update does not fault in fresh pages for them each time.
struct SpliceBuffers {
  std::string raw;
  std::string content;
  void trim() {
    constexpr std::size_t kKept = 4u << 20;
    if (raw.capacity() > kKept) std::string().swap(raw);
    if (content.capacity() > kKept) std::string().swap(content);
  }
};

}  // namespace

Status append_chat_message_stream(const TerminalStorage& storage, const MessageStreamAppendRequest& request) {
  return guarded([&] {
    auto db = connect(storage);
    write_transaction(db.get(), [&] {
      static thread_local SpliceBuffers texts;
      bool found = false;
      {
        Statement find(db.get(),
                       "SELECT COALESCE(raw_content, ''), content FROM chat_messages "
                       "WHERE id = ?1 AND terminal_tab_id = ?2");
        find.bind(1, request.message_id).bind(2, request.terminal_tab_id);
        if ((found = find.step())) {
          splice(texts.raw, find.text_view(0), request.raw_from, request.raw_append, "raw text");
          splice(texts.content, find.text_view(1), request.content_from, request.content_append, "text");
        }
      }
      // As a whole update does, one that matches no message changes none and is still logged.
      if (found) {
        const char* sql =
            request.keep_blocks
                ? "UPDATE chat_messages SET raw_content = ?1, content = ?2, content_format = ?3, "
                  "prompt_tokens = ?5, completion_tokens = ?6, total_tokens = ?7 "
                  "WHERE id = ?8 AND terminal_tab_id = ?9"
                : "UPDATE chat_messages SET raw_content = ?1, content = ?2, content_format = ?3, "
                  "blocks_json = ?4, prompt_tokens = ?5, completion_tokens = ?6, total_tokens = ?7 "
                  "WHERE id = ?8 AND terminal_tab_id = ?9";
        Statement update(db.get(), sql);
        update.bind_in_place(1, texts.raw).bind_in_place(2, texts.content).bind(3, request.content_format);
        if (!request.keep_blocks) update.bind(4, encode_json_optional_blocks(request.blocks));
        update.bind_count(5, request.prompt_tokens).bind_count(6, request.completion_tokens);
        update.bind_count(7, request.total_tokens)
            .bind(8, request.message_id)
            .bind(9, request.terminal_tab_id);
        update.run();
        // The statement stays in the connection's cache: it keeps no pointer into the buffers.
        update.reset();
        update.bind_null(1).bind_null(2);
        texts.trim();
      }
      touch_conversation_session(db.get(), request.terminal_tab_id, request.updated_at);
      // The log's one stream row holds the change, not the whole text again.
      replace_stream_event(db.get(), request.terminal_tab_id, request.message_id, logged_json(request),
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
        Statement find(db.get(), "SELECT terminal_tab_id FROM chat_messages WHERE id = ?1");
        find.bind(1, request.message_id);
        if (find.step()) tab = find.text(0);
      }
      {
        Statement update(db.get(), "UPDATE chat_messages SET blocks_json = ?1 WHERE id = ?2");
        update.bind(1, encode_json_optional_blocks(request.blocks)).bind(2, request.message_id);
        update.run();
      }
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
        del.run();
      }
      touch_conversation_session(db.get(), request.terminal_tab_id, now_rfc3339_local_nanos());
      insert_message_event(db.get(), request.terminal_tab_id, std::nullopt, request.message_id, "delete",
                           logged_json(request), std::nullopt);
    });
  });
}

Status delete_chat_session_by_tab(const TerminalStorage& storage, const std::string& terminal_tab_id) {
  return guarded([&] {
    auto db = connect(storage);
    write_transaction(db.get(), [&] {
      auto packet = find_task_packet_for_tab(db.get(), terminal_tab_id);
      auto by_tab = [&](const char* sql) {
        Statement stmt(db.get(), sql);
        stmt.bind(1, terminal_tab_id);
        stmt.run();
      };
      by_tab("DELETE FROM message_events WHERE terminal_tab_id = ?1");
      by_tab("DELETE FROM chat_messages WHERE terminal_tab_id = ?1");
      by_tab("DELETE FROM conversation_sessions WHERE terminal_tab_id = ?1");
      // A deleted conversation must not come back through recall.
      by_tab("DELETE FROM semantic_memory_fts WHERE terminal_tab_id = ?1");
      if (!packet) return;
      by_tab("DELETE FROM task_tab_bindings WHERE terminal_tab_id = ?1");
      auto by_task = [&](const char* sql) {
        Statement stmt(db.get(), sql);
        stmt.bind(1, packet->id);
        stmt.run();
      };
      {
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
