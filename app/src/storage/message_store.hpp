#pragma once
// Chat messages after the page or an automation run hands them over: append,
// stream progress, block updates, deletion, and the message event log.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.hpp"
#include "storage/store_connection.hpp"
#include "storage/terminal_records.hpp"

namespace quarrow::storage {

Status append_chat_messages(const TerminalStorage& storage, const MessageEventsAppendRequest& request);
Status append_message_seeds(const TerminalStorage& storage, const std::vector<MessageSessionSeed>& seeds);
Status update_chat_message_stream(const TerminalStorage& storage, const MessageStreamUpdateRequest& request);
Status update_chat_message_blocks(const TerminalStorage& storage, const MessageBlocksUpdateRequest& request);
Status delete_chat_message_record(const TerminalStorage& storage, const MessageDeleteRequest& request);
// Removes the tab's conversation, its event log and its recall chunks, and the
// tab's task binding (the task itself when no other tab is bound to it).
Status delete_chat_session_by_tab(const TerminalStorage& storage, const std::string& terminal_tab_id);

// One row of the log, inside the caller's transaction (throws StoreFailure).
void insert_message_event(sqlite3* db, std::string_view terminal_tab_id,
                          const std::optional<std::string>& session_id, std::string_view message_id,
                          std::string_view event_type, std::string_view payload_json,
                          const std::optional<std::string>& created_at);

}  // namespace quarrow::storage
