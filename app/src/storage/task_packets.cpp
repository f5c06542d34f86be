// Finding a tab's task, binding tabs to tasks, and the newest checkpoint and
// compaction boundary of a task.

#include "platform/time_text.hpp"
#include "storage/internal/kernel_ops.hpp"
#include "storage/internal/tables.hpp"

namespace quarrow::storage {

namespace {

// The condition is pasted into the SQL, so it must be fixed text containing ?1; the value itself
// is bound. Just the first matching row is read.
std::optional<TaskPacket> packet_where(sqlite3* db, const char* condition, const std::string& value) {
  Statement stmt(db, std::string(select_from<TaskPacket>()) + " WHERE " + condition);
  stmt.bind(1, value);
  if (!stmt.step()) return std::nullopt;
  return read_row<TaskPacket>(stmt);
}

// Newest by the instant, not by the text: stamps of different offsets sit side by side.
template <class T>
std::optional<T> newest_of_task(sqlite3* db, const std::string& task_id) {
  // Built once for each record type. julianday compares instants: 10:00+02:00 is 08:00 UTC and so
  // older than 09:00Z, although its text sorts later. Equal instants fall back to the higher
  // rowid.
  static const std::string sql =
      select_from<T>() + " WHERE task_id = ?1 ORDER BY julianday(created_at) DESC, rowid DESC LIMIT 1";
  Statement stmt(db, sql);
  stmt.bind(1, task_id);
  if (!stmt.step()) return std::nullopt;
  return read_row<T>(stmt);
}

}  // namespace

std::optional<TaskPacket> find_task_packet_for_tab(sqlite3* db, const std::string& terminal_tab_id) {
  // The inner block ends the statement before the queries and the possible write below.
  std::optional<std::string> bound;
  {
    Statement stmt(db,
                   "SELECT task_id FROM task_tab_bindings WHERE terminal_tab_id = ?1 AND state = 'active'");
    stmt.bind(1, terminal_tab_id);
    if (stmt.step()) bound = stmt.text(0);
  }
  if (bound) {
    // A binding whose packet no longer exists falls through to the tab's own packet.
    if (auto packet = packet_where(db, "id = ?1", *bound)) return packet;
  }
  auto own = packet_where(db, "terminal_tab_id = ?1", terminal_tab_id);
  if (!own) return std::nullopt;
  // This lookup can write: a packet found by its tab is bound at once, so the next call finds it
  // through the binding.
  upsert_task_tab_binding(db, own->id, terminal_tab_id, own->workspace_id, own->project_root,
                          own->current_owner_cli);
  return own;
}

void upsert_task_tab_binding(sqlite3* db, const std::string& task_id, const std::string& terminal_tab_id,
                             const std::string& workspace_id, const std::string& project_root,
                             const std::string& cli_id) {
  // Read once, so both stamps of a new binding are equal.
  std::string now = now_rfc3339_local_nanos();
  TaskTabBinding binding{task_id, terminal_tab_id, workspace_id, project_root, cli_id, "active", now, now};
  // Keyed by the tab: binding it to another task replaces the task id in its row instead of adding
  // a second row.
  static const std::string sql = upsert_sql<TaskTabBinding>(
      "terminal_tab_id", {"task_id", "workspace_id", "project_root", "cli_id", "state", "updated_at"});
  Statement stmt(db, sql);
  bind_row(stmt, binding);
  stmt.run();
}

std::optional<ContextSnapshot> load_latest_context_snapshot(sqlite3* db, const std::string& task_id) {
  return newest_of_task<ContextSnapshot>(db, task_id);
}

std::optional<CompactBoundary> load_latest_compact_boundary(sqlite3* db, const std::string& task_id) {
  return newest_of_task<CompactBoundary>(db, task_id);
}

}  // namespace quarrow::storage
