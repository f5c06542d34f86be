#pragma once
// Reading conversations, and the writes every message change makes (the
// session's updated_at, the message event log), on a connection the caller
// holds (inside its transaction when it has one); failures throw StoreFailure.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/internal/sql.hpp"
#include "storage/terminal_records.hpp"

namespace quarrow::storage {

std::optional<PersistedConversationSession> load_conversation_session_by_tab(
    sqlite3* db, const std::string& terminal_tab_id);
// The tab's conversation without its messages.
std::optional<PersistedConversationSession> load_conversation_head_by_tab(sqlite3* db,
                                                                          const std::string& terminal_tab_id);
std::vector<PersistedChatMessage> load_session_messages(sqlite3* db, const std::string& session_id);
// Its newest `newest` messages, oldest first.
std::vector<PersistedChatMessage> load_newest_session_messages(sqlite3* db, const std::string& session_id,
                                                               std::uint32_t newest);

// The tab's conversation was changed at `updated_at`.
void touch_conversation_session(sqlite3* db, std::string_view terminal_tab_id, std::string_view updated_at);

// One row of the log (created_at: now when not given).
void insert_message_event(sqlite3* db, std::string_view terminal_tab_id,
                          const std::optional<std::string>& session_id, std::string_view message_id,
                          std::string_view event_type, std::string_view payload_json,
                          const std::optional<std::string>& created_at);

// The message's one "stream_update" row, written or replaced (same id, new tab, payload and time).
void replace_stream_event(sqlite3* db, std::string_view terminal_tab_id, std::string_view message_id,
                          std::string_view payload_json, std::string_view created_at);

// The message's "stream_update" row goes when its stream ends: its change is in the row.
void drop_stream_event(sqlite3* db, std::string_view message_id);

}  // namespace quarrow::storage
