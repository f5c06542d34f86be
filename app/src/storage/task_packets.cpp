#include "storage/task_packets.hpp"
#include "platform/time_text.hpp"

#include "storage/sql.hpp"
#include "storage/store_connection.hpp"

namespace quarrow::storage {

namespace {

std::optional<TaskPacket> packet_where(sqlite3* db, const char* condition, const std::string& value) {
  Statement stmt(db, std::string("SELECT ") + kTaskPacketColumns + " FROM task_packets WHERE " + condition);
  stmt.bind(1, value);
  if (!stmt.step()) return std::nullopt;
  return task_packet_from_row(stmt);
}

}  // namespace

std::optional<TaskPacket> find_task_packet_for_tab(sqlite3* db, const std::string& terminal_tab_id) {
  std::optional<std::string> bound;
  {
    Statement stmt(db,
                   "SELECT task_id FROM task_tab_bindings WHERE terminal_tab_id = ?1 AND state = 'active'");
    stmt.bind(1, terminal_tab_id);
    if (stmt.step()) bound = stmt.text(0);
  }
  if (bound) {
    if (auto packet = packet_where(db, "id = ?1", *bound)) return packet;
  }
  auto own = packet_where(db, "terminal_tab_id = ?1", terminal_tab_id);
  if (!own) return std::nullopt;
  upsert_task_tab_binding(db, own->id, terminal_tab_id, own->workspace_id, own->project_root,
                          own->current_owner_cli);
  return own;
}

void upsert_task_tab_binding(sqlite3* db, const std::string& task_id, const std::string& terminal_tab_id,
                             const std::string& workspace_id, const std::string& project_root,
                             const std::string& cli_id) {
  Statement stmt(
      db,
      "INSERT INTO task_tab_bindings (task_id, terminal_tab_id, workspace_id, project_root, cli_id, state, "
      "updated_at, created_at) VALUES (?1, ?2, ?3, ?4, ?5, 'active', ?6, ?6) "
      "ON CONFLICT(terminal_tab_id) DO UPDATE SET task_id = excluded.task_id, "
      "workspace_id = excluded.workspace_id, project_root = excluded.project_root, "
      "cli_id = excluded.cli_id, state = 'active', updated_at = excluded.updated_at");
  stmt.bind(1, task_id).bind(2, terminal_tab_id).bind(3, workspace_id).bind(4, project_root).bind(5, cli_id);
  stmt.bind(6, now_rfc3339_local_nanos());
  stmt.run();
}

// Newest by the instant, not by the text: stamps of different offsets sit side by side.
std::optional<ContextSnapshot> load_latest_context_snapshot(sqlite3* db, const std::string& task_id) {
  Statement stmt(db, std::string("SELECT ") + kContextSnapshotColumns +
                         " FROM context_snapshots WHERE task_id = ?1 ORDER BY julianday(created_at) DESC, "
                         "rowid DESC LIMIT 1");
  stmt.bind(1, task_id);
  if (!stmt.step()) return std::nullopt;
  return read_context_snapshot_row(stmt);
}

std::optional<CompactBoundary> load_latest_compact_boundary(sqlite3* db, const std::string& task_id) {
  Statement stmt(db, std::string("SELECT ") + kCompactBoundaryColumns +
                         " FROM compact_boundaries WHERE task_id = ?1 ORDER BY julianday(created_at) DESC, "
                         "rowid DESC LIMIT 1");
  stmt.bind(1, task_id);
  if (!stmt.step()) return std::nullopt;
  return read_compact_boundary_row(stmt);
}

}  // namespace quarrow::storage
