#include "storage/turn_records.hpp"

#include "storage/internal/connection.hpp"
#include "storage/internal/conversation_reads.hpp"

namespace quarrow::storage {

Expected<std::optional<PersistedConversationSession>> load_conversation_tail(
    const TerminalStorage& storage, const std::string& terminal_tab_id, std::uint32_t newest) {
  return guarded([&] {
    auto db = connect(storage);
    return read_transaction(db.get(), [&] {
      auto session = load_conversation_head_by_tab(db.get(), terminal_tab_id);
      if (session) session->messages = load_newest_session_messages(db.get(), session->id, newest);
      return session;
    });
  });
}

Expected<bool> record_tab_turn_end(const TerminalStorage& storage, const std::string& terminal_tab_id,
                                   const TabTurnEnd& end) {
  return guarded([&] {
    auto db = connect(storage);
    return write_transaction(db.get(), [&] {
      std::map<std::string, AgentTransportSession> sessions;
      std::map<std::string, PersistedCliContextBoundary> boundaries;
      {
        Statement find(db.get(),
                       "SELECT transport_sessions_json, context_boundaries_by_cli_json FROM terminal_tabs "
                       "WHERE id = ?1");
        find.bind(1, terminal_tab_id);
        if (!find.step()) return false;
        sessions = decode_json_transport_session_map(find.text_view(0));
        boundaries = decode_json_context_boundary_map(find.text_view(1));
      }
      if (end.transport_session) sessions[end.transport_session->cli_id] = *end.transport_session;
      if (end.boundary_cli && end.boundary) boundaries[*end.boundary_cli] = *end.boundary;
      Statement update(db.get(),
                       "UPDATE terminal_tabs SET status = 'idle', transport_sessions_json = ?1, "
                       "context_boundaries_by_cli_json = ?2 WHERE id = ?3");
      update.bind(1, records::to_json_compact(sessions))
          .bind(2, records::to_json_compact(boundaries))
          .bind(3, terminal_tab_id);
      update.run();
      return true;
    });
  });
}

}  // namespace quarrow::storage
