/*
 * Reads and updates stored tab rows as chat turns start, run and end. Each writer opens its own
 * connection and does its lookup, its change and its revision stamp in one write transaction, so
 * no reader sees a changed field without its new revision. The two JSON columns hold maps keyed by
 * CLI id: a writer decodes the whole map, changes one entry and writes the map back, which keeps
 * the other CLIs' entries. A writer that finds nothing to change returns false and takes no new
 * revision.
 */
#include "storage/turn_records.hpp"

#include "storage/internal/connection.hpp"
#include "storage/internal/conversation_reads.hpp"
#include "storage/internal/page_revisions.hpp"

namespace quarrow::storage {

namespace {

// The tab's fields were changed by the turn, at the state's next revision.
void mark_changed(sqlite3* db, const std::string& terminal_tab_id,
                  std::initializer_list<std::string_view> fields) {
  // Needs the caller's write transaction, since another writer between this read and the commit
  // could take the same number. The fields of one call share it: at revision 41, a turn's end
  // stamps its three fields with 42.
  const std::uint64_t next = page_state_revision(db) + 1;
  FieldRevisions revisions(db);
  for (std::string_view field : fields) revisions.set(kTabRecord, terminal_tab_id, field, next);
  revisions.commit(next);
}

}  // namespace

Expected<std::optional<PersistedConversationSession>> load_conversation_tail(
    const TerminalStorage& storage, const std::string& terminal_tab_id, std::uint32_t newest) {
  return guarded([&] {
    auto db = connect(storage);
    return read_transaction(db.get(), [&] {
      // The head is found by tab and its messages by the session id in that head; the one read
      // transaction takes both from the same snapshot.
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
        // The views point into the statement's current row, so both are decoded before the
        // statement goes away at the end of the block.
        sessions = decode_json_transport_session_map(find.text_view(0));
        boundaries = decode_json_context_boundary_map(find.text_view(1));
      }
      if (end.transport_session) sessions[end.transport_session->cli_id] = *end.transport_session;
      // A boundary counts only together with its CLI id; either one alone changes nothing.
      if (end.boundary_cli && end.boundary) boundaries[*end.boundary_cli] = *end.boundary;
      Statement update(db.get(),
                       "UPDATE terminal_tabs SET status = 'idle', transport_sessions_json = ?1, "
                       "context_boundaries_by_cli_json = ?2 WHERE id = ?3");
      update.bind(1, records::to_json_compact(sessions))
          .bind(2, records::to_json_compact(boundaries))
          .bind(3, terminal_tab_id);
      update.run();
      // All three are stamped even when `end` carried no session or boundary, because the UPDATE
      // rewrites all three columns.
      mark_changed(db.get(), terminal_tab_id, {"status", "transportSessions", "contextBoundariesByCli"});
      return true;
    });
  });
}

Expected<bool> record_tab_thread(const TerminalStorage& storage, const std::string& terminal_tab_id,
                                 const AgentTransportSession& session) {
  return guarded([&] {
    auto db = connect(storage);
    return write_transaction(db.get(), [&] {
      std::map<std::string, AgentTransportSession> sessions;
      {
        Statement find(db.get(), "SELECT transport_sessions_json FROM terminal_tabs WHERE id = ?1");
        find.bind(1, terminal_tab_id);
        if (!find.step()) return false;
        sessions = decode_json_transport_session_map(find.text_view(0));
      }
      const auto known = sessions.find(session.cli_id);
      if (known == sessions.end()) {
        sessions[session.cli_id] = session;
      } else {
        // The same thread again writes nothing. A new one, say t2 over t1, also drops the turn id,
        // which belonged to t1; the entry's other fields stay.
        if (known->second.thread_id == session.thread_id) return false;
        known->second.thread_id = session.thread_id;
        known->second.turn_id.reset();
      }
      Statement update(db.get(), "UPDATE terminal_tabs SET transport_sessions_json = ?1 WHERE id = ?2");
      update.bind(1, records::to_json_compact(sessions)).bind(2, terminal_tab_id);
      update.run();
      mark_changed(db.get(), terminal_tab_id, {"transportSessions"});
      return true;
    });
  });
}

Expected<bool> record_no_turn_running(const TerminalStorage& storage) {
  return guarded([&] {
    auto db = connect(storage);
    return write_transaction(db.get(), [&] {
      // The ids are collected before the UPDATE, because afterwards no row matches the condition
      // and the tabs to stamp could not be found.
      std::vector<std::string> tabs;
      {
        Statement streaming(db.get(), "SELECT id FROM terminal_tabs WHERE status <> 'idle'");
        while (streaming.step()) tabs.push_back(streaming.text(0));
      }
      if (tabs.empty()) return false;
      exec(db.get(), "UPDATE terminal_tabs SET status = 'idle' WHERE status <> 'idle'");
      const std::uint64_t next = page_state_revision(db.get()) + 1;
      FieldRevisions revisions(db.get());
      for (const auto& tab : tabs) revisions.set(kTabRecord, tab, "status", next);
      revisions.commit(next);
      return true;
    });
  });
}

Expected<bool> record_tab_turn_start(const TerminalStorage& storage, const std::string& terminal_tab_id) {
  return guarded([&] {
    auto db = connect(storage);
    return write_transaction(db.get(), [&] {
      Statement update(
          db.get(), "UPDATE terminal_tabs SET status = 'streaming' WHERE id = ?1 AND status <> 'streaming'");
      update.bind(1, terminal_tab_id);
      // Zero rows covers both a missing tab and one that streams already, thanks to the condition
      // on status.
      if (update.run() == 0) return false;
      mark_changed(db.get(), terminal_tab_id, {"status"});
      return true;
    });
  });
}

}  // namespace quarrow::storage
