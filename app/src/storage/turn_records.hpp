#pragma once
// What the side that runs a chat turn reads and writes of its tab: the
// conversation's newest messages, and the tab's fields a turn's end changes.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/expected.hpp"
#include "storage/store_connection.hpp"
#include "storage/terminal_records.hpp"

namespace quarrow::storage {

// The tab's conversation with only its newest `newest` messages; nothing when
// the tab has none.
Expected<std::optional<PersistedConversationSession>> load_conversation_tail(
    const TerminalStorage& storage, const std::string& terminal_tab_id, std::uint32_t newest);

// What a turn's end sets on its tab: idle again, the CLI's session under its
// CLI id and the context boundary of `boundary_cli` (each when given); the
// tab's other fields and other CLIs' entries stay.
struct TabTurnEnd {
  std::optional<AgentTransportSession> transport_session;
  std::optional<std::string> boundary_cli;
  std::optional<PersistedCliContextBoundary> boundary;
};
// Each is a change of the page state, at a new revision; false when nothing
// changed (no tab of that id is stored, or it streams already).
Expected<bool> record_tab_turn_end(const TerminalStorage& storage, const std::string& terminal_tab_id,
                                   const TabTurnEnd& end);
// A turn runs in the tab: it streams.
Expected<bool> record_tab_turn_start(const TerminalStorage& storage, const std::string& terminal_tab_id);
// The CLI named the session of the tab's running turn: the tab's session of
// that CLI takes its thread id (the rest stays), or is `session` when the tab
// had none, so a program killed during the turn still resumes it.
Expected<bool> record_tab_thread(const TerminalStorage& storage, const std::string& terminal_tab_id,
                                 const AgentTransportSession& session);
// At start, when no turn runs: every tab still marked streaming is idle.
Expected<bool> record_no_turn_running(const TerminalStorage& storage);

}  // namespace quarrow::storage
