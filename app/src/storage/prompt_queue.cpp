/*
 * Keeps prompts waiting to be sent in a table, each stored as JSON beside its tab and id. A prompt
 * is queued, then leaves by being taken for sending or by being cleared; both delete by tab, so
 * whatever waits for that tab goes at once. Each change runs in a write transaction, and loading
 * only reads.
 */
#include "storage/prompt_queue.hpp"

#include "storage/internal/connection.hpp"

namespace quarrow::storage {

Expected<bool> queue_chat_message(const TerminalStorage& storage, const QueuedChatMessage& prompt) {
  return guarded([&] {
    auto db = connect(storage);
    return write_transaction(db.get(), [&] {
      Statement insert(db.get(),
                       "INSERT OR IGNORE INTO queued_chat_messages (terminal_tab_id, id, message_json) "
                       "VALUES (?1, ?2, ?3)");
      // A prompt holds no tool output: it is stored as the record it is.
      insert.bind(1, prompt.terminal_tab_id).bind(2, prompt.id).bind(3, records::to_json_compact(prompt));
      // An insert that clashes with a unique key is ignored and changes no rows, so the caller
      // gets false and the prompt already waiting stays.
      return insert.run() > 0;
    });
  });
}

Expected<std::vector<QueuedChatMessage>> load_queued_chat_messages(const TerminalStorage& storage) {
  return guarded([&] {
    auto db = connect(storage);
    Statement all(db.get(), "SELECT message_json FROM queued_chat_messages ORDER BY terminal_tab_id");
    std::vector<QueuedChatMessage> out;
    // An unreadable row is skipped but stays in the table; taking or clearing that tab's prompt is
    // what deletes it.
    while (all.step()) {
      // A row that does not read is no prompt anyone can send.
      auto message = records::read_json_text<QueuedChatMessage>(all.text_view(0));
      if (message) out.push_back(std::move(*message));
    }
    return out;
  });
}

Expected<std::optional<QueuedChatMessage>> take_next_queued_chat_message(const TerminalStorage& storage,
                                                                         const std::string& terminal_tab_id) {
  return guarded([&] {
    auto db = connect(storage);
    // Reading and deleting share one transaction, so a prompt is not handed out while its row
    // stays behind to be sent again.
    return write_transaction(db.get(), [&]() -> std::optional<QueuedChatMessage> {
      Statement read(db.get(), "SELECT message_json FROM queued_chat_messages WHERE terminal_tab_id = ?1");
      read.bind(1, terminal_tab_id);
      if (!read.step()) return std::nullopt;
      auto message = records::read_json_text<QueuedChatMessage>(read.text_view(0));
      Statement take(db.get(), "DELETE FROM queued_chat_messages WHERE terminal_tab_id = ?1");
      take.bind(1, terminal_tab_id);
      take.run();
      // A row that does not read is no prompt anyone can send: it goes.
      if (!message) return std::nullopt;
      return std::move(*message);
    });
  });
}

Expected<bool> clear_queued_chat_message(const TerminalStorage& storage, const std::string& terminal_tab_id) {
  return guarded([&] {
    auto db = connect(storage);
    return write_transaction(db.get(), [&] {
      Statement clear(db.get(), "DELETE FROM queued_chat_messages WHERE terminal_tab_id = ?1");
      clear.bind(1, terminal_tab_id);
      // False means nothing was waiting, for instance because the prompt had already been taken.
      return clear.run() > 0;
    });
  });
}

}  // namespace quarrow::storage
