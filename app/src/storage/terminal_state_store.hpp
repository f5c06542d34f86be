#pragma once
// Loading and saving the page's terminal state, and reading conversations.

#include <optional>
#include <string>

#include "platform/expected.hpp"
#include "storage/store_connection.hpp"
#include "storage/terminal_records.hpp"

namespace quarrow::storage {

class Statement;

// Everything stored, in one read snapshot; none when the store holds no
// workspace, tab or conversation.
Expected<std::optional<PersistedTerminalState>> load_terminal_state(const TerminalStorage& storage);
// Rewrites workspaces, tabs and the active tab; conversations are not touched.
Status save_terminal_state(const TerminalStorage& storage, const PersistedTerminalState& state);
Expected<std::optional<PersistedConversationSession>> load_terminal_session(
    const TerminalStorage& storage, const std::string& terminal_tab_id);
Expected<std::optional<PersistedWorkspaceRef>> load_workspace_ref_by_id(const TerminalStorage& storage,
                                                                        const std::string& workspace_id);
// Every stored workspace row, in the page's order.
Expected<std::vector<PersistedWorkspaceRef>> load_workspace_refs(const TerminalStorage& storage);

// On a connection the caller holds (throws StoreFailure inside a store body).
std::optional<PersistedConversationSession> load_conversation_session_by_tab(
    sqlite3* db, const std::string& terminal_tab_id);
std::vector<PersistedChatMessage> load_session_messages(sqlite3* db, const std::string& session_id);

PersistedWorkspaceRef read_workspace_row(const Statement& row);
PersistedTerminalTab read_terminal_tab_row(const Statement& row);
PersistedChatMessage read_chat_message_row(const Statement& row);
PersistedConversationSession read_conversation_session_row(sqlite3* db, const Statement& row);

}  // namespace quarrow::storage
