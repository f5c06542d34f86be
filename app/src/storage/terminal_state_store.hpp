#pragma once
// Loading the page's terminal state (its saving: page_state_store.hpp), and reading conversations.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/expected.hpp"
#include "records/record_kit.hpp"
#include "storage/page_state_store.hpp"
#include "storage/store_connection.hpp"
#include "storage/terminal_records.hpp"

namespace quarrow::storage {

// Everything stored, in one read snapshot, written as the JSON of the state
// (the text null when the store holds no workspace, tab or conversation). The
// rows go straight into the text, so a large store is never held twice. With
// `active_tab_newest_messages` the stored active tab's session comes with only
// that many of its newest messages and every other session with none: what the
// page's first screen shows, the rest read when shown.
Expected<records::Written<std::optional<PersistedTerminalState>>> load_terminal_state(
    const TerminalStorage& storage,
    const std::optional<std::uint32_t>& active_tab_newest_messages = std::nullopt);
Expected<std::optional<PersistedConversationSession>> load_terminal_session(
    const TerminalStorage& storage, const std::string& terminal_tab_id);
// The same written as its JSON as the rows come, for the page's command.
Expected<records::Written<std::optional<PersistedConversationSession>>> load_terminal_session_text(
    const TerminalStorage& storage, const std::string& terminal_tab_id);
Expected<std::optional<PersistedWorkspaceRef>> load_workspace_ref_by_id(const TerminalStorage& storage,
                                                                        const std::string& workspace_id);
// What is kept of a workspace the user removed, when the id names one.
Expected<std::optional<RemovedWorkspace>> load_removed_workspace(const TerminalStorage& storage,
                                                                 const std::string& workspace_id);
// Every stored workspace row, in the page's order.
Expected<std::vector<PersistedWorkspaceRef>> load_workspace_refs(const TerminalStorage& storage);

}  // namespace quarrow::storage
