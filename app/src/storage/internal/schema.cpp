/*
 * Holds the store's layout as SQL text and brings an open database up to it in place. A read-only
 * check compares the names in that text, the added columns and the loosened ones with what the
 * database has. When something differs, one write transaction runs the batch, creates the
 * full-text table, adds missing columns, remakes tables whose columns lost a NOT NULL and builds
 * the last index. The check and the work read the same texts and tables of entries, so an edit to
 * those reaches both.
 */
#include "storage/internal/schema.hpp"

#include <set>
#include <string>
#include <vector>

namespace quarrow::storage {

namespace {

// Runs on new and older files alike, so its statements have to be harmless when repeated. IF NOT
// EXISTS goes by name alone: a column added to a table here reaches files that already have the
// table only through an entry in kUpgrades. The batch runs before those upgrades, so an index over
// an upgraded column cannot stand here. The DELETE on message_events has to stay ahead of
// idx_message_events_stream, since SQLite refuses to build a unique index over rows that repeat a
// message_id.
constexpr const char* kBatch = R"sql(
DROP TABLE IF EXISTS handoff_events;
DROP TABLE IF EXISTS context_packs;
DROP TABLE IF EXISTS context_package_logs;
CREATE TABLE IF NOT EXISTS workspaces (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  root_path TEXT NOT NULL,
  location_kind TEXT NOT NULL DEFAULT 'local',
  connection_id TEXT,
  remote_path TEXT,
  location_label TEXT,
  branch TEXT NOT NULL,
  current_writer TEXT NOT NULL,
  active_agent TEXT NOT NULL,
  dirty_files INTEGER,
  failing_checks INTEGER NOT NULL,
  last_snapshot TEXT,
  workspace_order INTEGER NOT NULL
);
-- A workspace the user removed, kept by id so that what still names it is refused: the row
-- of workspaces as it was (a column added there comes here too) and when it went.
CREATE TABLE IF NOT EXISTS removed_workspaces (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  root_path TEXT NOT NULL,
  location_kind TEXT NOT NULL,
  connection_id TEXT,
  remote_path TEXT,
  location_label TEXT,
  branch TEXT NOT NULL,
  current_writer TEXT NOT NULL,
  active_agent TEXT NOT NULL,
  dirty_files INTEGER NOT NULL,
  failing_checks INTEGER NOT NULL,
  last_snapshot TEXT,
  removed_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS terminal_tabs (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  workspace_id TEXT NOT NULL,
  selected_cli TEXT NOT NULL,
  selected_agent_json TEXT,
  plan_mode INTEGER NOT NULL,
  fast_mode INTEGER NOT NULL,
  effort_level TEXT,
  model_overrides_json TEXT NOT NULL,
  permission_overrides_json TEXT NOT NULL,
  transport_sessions_json TEXT NOT NULL,
  context_boundaries_by_cli_json TEXT NOT NULL DEFAULT '{}',
  handoff_json TEXT,
  draft_prompt TEXT NOT NULL,
  draft_attachments_json TEXT NOT NULL DEFAULT '[]',
  status TEXT NOT NULL,
  last_active_at TEXT NOT NULL,
  tab_order INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS conversation_sessions (
  id TEXT PRIMARY KEY,
  terminal_tab_id TEXT NOT NULL UNIQUE,
  workspace_id TEXT NOT NULL,
  project_root TEXT NOT NULL,
  project_name TEXT NOT NULL,
  compacted_summaries_json TEXT NOT NULL DEFAULT '[]',
  last_compacted_at TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS chat_messages (
  id TEXT PRIMARY KEY,
  session_id TEXT NOT NULL,
  terminal_tab_id TEXT NOT NULL,
  message_order INTEGER NOT NULL,
  role TEXT NOT NULL,
  cli_id TEXT,
  selected_agent_json TEXT,
  automation_run_id TEXT,
  workflow_run_id TEXT,
  workflow_node_id TEXT,
  timestamp TEXT NOT NULL,
  content TEXT NOT NULL,
  raw_content TEXT,
  content_format TEXT,
  transport_kind TEXT,
  blocks_json TEXT,
  attachments_json TEXT NOT NULL DEFAULT '[]',
  is_streaming INTEGER NOT NULL,
  duration_ms INTEGER,
  exit_code INTEGER,
  prompt_tokens INTEGER,
  completion_tokens INTEGER,
  total_tokens INTEGER
);
CREATE TABLE IF NOT EXISTS message_events (
  id TEXT PRIMARY KEY,
  terminal_tab_id TEXT NOT NULL,
  session_id TEXT,
  message_id TEXT NOT NULL,
  event_type TEXT NOT NULL,
  payload_json TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS store_identity (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  file_stamp TEXT NOT NULL,
  wal_base TEXT NOT NULL,
  seq INTEGER NOT NULL DEFAULT 0
);
INSERT OR IGNORE INTO store_identity (id, file_stamp, wal_base) VALUES (1, '', '');
-- A streaming message's long columns as its progress writes added them
-- (storage/internal/streamed_texts.hpp): `start` counts the field's units before the piece.
-- A new piece goes at the end of the table, and the newest pieces of a
-- message's fields meet in the index: a write rewrites a page of each.
CREATE TABLE IF NOT EXISTS message_stream_pieces (
  message_id TEXT NOT NULL,
  field TEXT NOT NULL,
  start INTEGER NOT NULL,
  units INTEGER NOT NULL,
  piece TEXT NOT NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_message_stream_pieces_place
  ON message_stream_pieces (message_id, start, field);
CREATE TABLE IF NOT EXISTS terminal_state_meta (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  active_terminal_tab_id TEXT,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS task_packets (
  id TEXT PRIMARY KEY,
  terminal_tab_id TEXT NOT NULL,
  workspace_id TEXT NOT NULL,
  project_root TEXT NOT NULL,
  project_name TEXT NOT NULL,
  title TEXT NOT NULL,
  goal TEXT NOT NULL,
  status TEXT NOT NULL,
  current_owner_cli TEXT NOT NULL,
  latest_conclusion TEXT,
  open_questions_json TEXT NOT NULL,
  risks_json TEXT NOT NULL,
  next_step TEXT,
  relevant_files_json TEXT NOT NULL,
  relevant_commands_json TEXT NOT NULL,
  linked_session_ids_json TEXT NOT NULL,
  latest_snapshot_id TEXT,
  updated_at TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS task_tab_bindings (
  task_id TEXT NOT NULL,
  terminal_tab_id TEXT NOT NULL UNIQUE,
  workspace_id TEXT NOT NULL,
  project_root TEXT NOT NULL,
  cli_id TEXT NOT NULL,
  state TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  created_at TEXT NOT NULL,
  PRIMARY KEY (task_id, terminal_tab_id)
);
CREATE TABLE IF NOT EXISTS context_snapshots (
  id TEXT PRIMARY KEY,
  task_id TEXT NOT NULL,
  trigger_reason TEXT NOT NULL,
  summary TEXT NOT NULL,
  facts_confirmed_json TEXT NOT NULL,
  work_completed_json TEXT NOT NULL,
  files_touched_json TEXT NOT NULL,
  commands_run_json TEXT NOT NULL,
  failures_json TEXT NOT NULL,
  open_questions_json TEXT NOT NULL,
  next_step TEXT,
  source_user_prompt TEXT,
  source_assistant_summary TEXT,
  created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS compact_boundaries (
  id TEXT PRIMARY KEY,
  task_id TEXT NOT NULL,
  terminal_tab_id TEXT NOT NULL,
  boundary_message_id TEXT NOT NULL,
  snapshot_id TEXT NOT NULL,
  trigger_reason TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS compacted_summaries (
  id TEXT PRIMARY KEY,
  terminal_tab_id TEXT NOT NULL,
  source_cli TEXT NOT NULL,
  intent TEXT NOT NULL DEFAULT '',
  technical_context TEXT NOT NULL DEFAULT '',
  changed_files TEXT NOT NULL DEFAULT '[]',
  errors_and_fixes TEXT NOT NULL DEFAULT '',
  current_state TEXT NOT NULL DEFAULT '',
  next_steps TEXT NOT NULL DEFAULT '',
  token_estimate INTEGER NOT NULL DEFAULT 0,
  version INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS kernel_session_refs (
  id TEXT PRIMARY KEY,
  task_id TEXT NOT NULL,
  terminal_tab_id TEXT NOT NULL,
  cli_id TEXT NOT NULL,
  transport_kind TEXT,
  native_session_id TEXT,
  native_turn_id TEXT,
  model TEXT,
  permission_mode TEXT,
  resume_capable INTEGER NOT NULL DEFAULT 0,
  state TEXT NOT NULL,
  last_sync_at TEXT NOT NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_kernel_session_refs_task_tab_cli
  ON kernel_session_refs (task_id, terminal_tab_id, cli_id);
CREATE TABLE IF NOT EXISTS kernel_facts (
  id TEXT PRIMARY KEY,
  task_id TEXT NOT NULL,
  kind TEXT NOT NULL,
  subject TEXT NOT NULL DEFAULT 'general',
  polarity TEXT NOT NULL DEFAULT 'neutral',
  origin TEXT NOT NULL DEFAULT 'assistant',
  statement TEXT NOT NULL,
  status TEXT NOT NULL,
  source_evidence_ids_json TEXT NOT NULL,
  supersedes_fact_ids_json TEXT NOT NULL DEFAULT '[]',
  owner_cli TEXT NOT NULL,
  confidence TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS kernel_evidence (
  id TEXT PRIMARY KEY,
  task_id TEXT NOT NULL,
  message_id TEXT NOT NULL,
  terminal_tab_id TEXT NOT NULL,
  cli_id TEXT NOT NULL,
  evidence_type TEXT NOT NULL,
  summary TEXT NOT NULL,
  payload_ref TEXT,
  timestamp TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS kernel_plans (
  id TEXT PRIMARY KEY,
  task_id TEXT NOT NULL,
  title TEXT NOT NULL,
  goal TEXT NOT NULL,
  summary TEXT,
  status TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS kernel_work_items (
  id TEXT PRIMARY KEY,
  task_id TEXT NOT NULL,
  step_id TEXT,
  owner_cli TEXT NOT NULL,
  title TEXT NOT NULL,
  summary TEXT,
  result TEXT,
  status TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS kernel_memory_entries (
  id TEXT PRIMARY KEY,
  scope TEXT NOT NULL,
  scope_ref TEXT NOT NULL,
  kind TEXT NOT NULL,
  priority TEXT NOT NULL DEFAULT 'medium',
  pin_state TEXT NOT NULL DEFAULT 'auto',
  content TEXT NOT NULL,
  source_fact_id TEXT,
  source_evidence_ids_json TEXT NOT NULL,
  last_used_at TEXT,
  use_count INTEGER NOT NULL DEFAULT 0,
  tags_json TEXT NOT NULL DEFAULT '[]',
  decay_eligible INTEGER NOT NULL DEFAULT 1,
  updated_at TEXT NOT NULL
);
-- The page state's revision (kind 'state') and, per workspace, tab and the active tab, the
-- revision that last changed each field; '#added' and '#removed' date a record's life.
CREATE TABLE IF NOT EXISTS page_state_revisions (
  record_kind TEXT NOT NULL,
  record_id TEXT NOT NULL,
  field TEXT NOT NULL,
  revision INTEGER NOT NULL,
  PRIMARY KEY (record_kind, record_id, field)
) WITHOUT ROWID;
-- The prompt a tab holds behind its running turn, as the page queued it.
CREATE TABLE IF NOT EXISTS queued_chat_messages (
  terminal_tab_id TEXT PRIMARY KEY,
  id TEXT NOT NULL,
  message_json TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_terminal_tabs_workspace ON terminal_tabs (workspace_id);
CREATE INDEX IF NOT EXISTS idx_chat_messages_session_order ON chat_messages (session_id, message_order);
CREATE INDEX IF NOT EXISTS idx_chat_messages_tab_timestamp ON chat_messages (terminal_tab_id, timestamp);
CREATE INDEX IF NOT EXISTS idx_message_events_tab_created ON message_events (terminal_tab_id, created_at DESC);
CREATE INDEX IF NOT EXISTS idx_message_events_message_created ON message_events (message_id, created_at DESC);
-- A message keeps one stream row; older files keep each message's newest.
DELETE FROM message_events WHERE event_type = 'stream_update' AND rowid NOT IN
  (SELECT MAX(rowid) FROM message_events WHERE event_type = 'stream_update' GROUP BY message_id);
CREATE UNIQUE INDEX IF NOT EXISTS idx_message_events_stream ON message_events (message_id)
  WHERE event_type = 'stream_update';
CREATE INDEX IF NOT EXISTS idx_task_packets_workspace ON task_packets (workspace_id);
CREATE INDEX IF NOT EXISTS idx_task_packets_tab_updated ON task_packets (terminal_tab_id, updated_at DESC);
CREATE INDEX IF NOT EXISTS idx_task_packets_workspace_updated
  ON task_packets (workspace_id, project_root, updated_at DESC);
CREATE INDEX IF NOT EXISTS idx_task_tab_bindings_task ON task_tab_bindings (task_id, updated_at DESC);
CREATE INDEX IF NOT EXISTS idx_context_snapshots_task_created ON context_snapshots (task_id, created_at DESC);
CREATE INDEX IF NOT EXISTS idx_compact_boundaries_task_created ON compact_boundaries (task_id, created_at DESC);
CREATE INDEX IF NOT EXISTS idx_compacted_summaries_tab ON compacted_summaries (terminal_tab_id, created_at DESC);
CREATE INDEX IF NOT EXISTS idx_kernel_facts_task_updated ON kernel_facts (task_id, updated_at DESC);
CREATE INDEX IF NOT EXISTS idx_kernel_evidence_task_timestamp ON kernel_evidence (task_id, timestamp DESC);
CREATE INDEX IF NOT EXISTS idx_kernel_plans_task_updated ON kernel_plans (task_id, updated_at DESC);
CREATE INDEX IF NOT EXISTS idx_kernel_work_items_task_updated ON kernel_work_items (task_id, updated_at DESC);
CREATE INDEX IF NOT EXISTS idx_kernel_memory_scope_updated
  ON kernel_memory_entries (scope, scope_ref, updated_at DESC);
)sql";

// Only `content` is searchable; the UNINDEXED columns are stored beside it to be read back. The
// porter tokenizer stems the words unicode61 splits off, so a search for "running" also finds
// "runs", both becoming "run". A file that has a table of this name keeps it as it is, whatever
// changes in this text.
constexpr const char* kFullText =
    "CREATE VIRTUAL TABLE IF NOT EXISTS semantic_memory_fts USING fts5("
    "terminal_tab_id UNINDEXED, cli_id UNINDEXED, message_id UNINDEXED, chunk_type UNINDEXED, "
    "created_at UNINDEXED, content, tokenize='porter unicode61')";

// Kept apart from the batch because `subject` is one of the columns kUpgrades adds: on an older
// kernel_facts the index could not be built before that column exists.
constexpr const char* kLastIndex =
    "CREATE INDEX IF NOT EXISTS idx_kernel_facts_task_kind_subject "
    "ON kernel_facts (task_id, kind, subject, updated_at DESC)";

// One column that older files may lack. The parts are joined unquoted, so the entry for
// prompt_tokens becomes ALTER TABLE chat_messages ADD COLUMN prompt_tokens INTEGER.
struct Upgrade {
  const char* table;
  const char* column;
  // SQLite adds a NOT NULL column only with a default other than NULL, which the rows already
  // there then read. It should match the wording in kBatch, so that new and upgraded files agree.
  const char* declaration;
};

// An entry also makes files that lack the column count as outdated. Its table has to be created by
// kBatch, which runs first; ALTER TABLE would fail otherwise. Added columns land at the end of an
// older table, so column order differs between new and upgraded files.
constexpr Upgrade kUpgrades[] = {
    {"chat_messages", "automation_run_id", "TEXT"},
    {"chat_messages", "workflow_run_id", "TEXT"},
    {"chat_messages", "workflow_node_id", "TEXT"},
    {"chat_messages", "prompt_tokens", "INTEGER"},
    {"chat_messages", "completion_tokens", "INTEGER"},
    {"chat_messages", "total_tokens", "INTEGER"},
    {"terminal_tabs", "selected_agent_json", "TEXT"},
    {"terminal_tabs", "context_boundaries_by_cli_json", "TEXT NOT NULL DEFAULT '{}'"},
    {"terminal_tabs", "handoff_json", "TEXT"},
    {"terminal_tabs", "draft_attachments_json", "TEXT NOT NULL DEFAULT '[]'"},
    {"workspaces", "location_kind", "TEXT NOT NULL DEFAULT 'local'"},
    {"workspaces", "connection_id", "TEXT"},
    {"workspaces", "remote_path", "TEXT"},
    {"workspaces", "location_label", "TEXT"},
    {"chat_messages", "selected_agent_json", "TEXT"},
    {"chat_messages", "attachments_json", "TEXT NOT NULL DEFAULT '[]'"},
    {"kernel_facts", "subject", "TEXT NOT NULL DEFAULT 'general'"},
    {"kernel_facts", "polarity", "TEXT NOT NULL DEFAULT 'neutral'"},
    {"kernel_facts", "origin", "TEXT NOT NULL DEFAULT 'assistant'"},
    {"kernel_facts", "supersedes_fact_ids_json", "TEXT NOT NULL DEFAULT '[]'"},
    {"kernel_memory_entries", "priority", "TEXT NOT NULL DEFAULT 'medium'"},
    {"kernel_memory_entries", "pin_state", "TEXT NOT NULL DEFAULT 'auto'"},
    {"kernel_memory_entries", "last_used_at", "TEXT"},
    {"kernel_memory_entries", "use_count", "INTEGER NOT NULL DEFAULT 0"},
    {"kernel_memory_entries", "tags_json", "TEXT NOT NULL DEFAULT '[]'"},
    {"kernel_memory_entries", "decay_eligible", "INTEGER NOT NULL DEFAULT 1"},
};

// Columns an older layout required that may now hold no value (a count not
// known yet). SQLite cannot drop a NOT NULL: the table is made again from its
// statement above and keeps its rows.
struct Loosened {
  // Has to be a table whose statement in kBatch closes with ");" at the start of a line, which is
  // where create_statement_of stops cutting.
  const char* table;
  // kBatch has to declare this column without NOT NULL; otherwise the remade table would be as
  // strict as before and the check would go on calling the file outdated.
  const char* column;
};

constexpr Loosened kLoosened[] = {{"workspaces", "dirty_files"}};

// A table or column that does not exist gives no row and counts as not required. The quotes are
// there because NOTNULL is also a keyword in SQLite.
bool column_is_required(sqlite3* db, const Loosened& l) {
  Statement info(db, "SELECT \"notnull\" FROM pragma_table_info(?1) WHERE name = ?2");
  info.bind(1, l.table).bind(2, l.column);
  return info.step() && info.integer(0) != 0;
}

// Cuts the CREATE statement out of kBatch, from its head through the first ");" that starts a
// line, so the remade table is declared just as in new files. The " (" that ends the head keeps a
// name from matching a longer one that begins with it.
std::string create_statement_of(std::string_view table) {
  const std::string_view text = kBatch;
  const std::string head = "CREATE TABLE IF NOT EXISTS " + std::string(table) + " (";
  const auto at = text.find(head);
  // If the head was not found, `at` is npos and a search from there finds nothing either, so one
  // check covers both.
  const auto end = text.find("\n);", at);
  if (at == std::string_view::npos || end == std::string_view::npos) fail_store("no statement makes " + head);
  return std::string(text.substr(at, end + 3 - at));
}

// The old table steps aside under another name, the batch's statement makes the new one, the rows
// are copied and the old one goes. This relies on the caller's transaction: a stop midway would
// leave the rows under the other name. Named indexes follow the renamed table and are dropped with
// it, after the batch that creates them has run. The batch makes none on workspaces; another table
// listed in kLoosened would need its indexes made again.
void loosen_or_throw(sqlite3* db, const Loosened& l) {
  if (!column_is_required(db, l)) return;
  const std::string table = l.table;
  const std::string before = table + "_before_loosening";
  // Becomes a quoted list such as "id", "name", "root_path", used on both sides of the copy.
  // Columns are matched by name because their order can differ: location_kind stands fourth in
  // kBatch but comes after the older columns in a table that got it through ALTER TABLE, where a
  // plain SELECT * would shift the values.
  std::string columns;
  {
    Statement info(db, "SELECT name FROM pragma_table_info(?1)");
    info.bind(1, table);
    while (info.step()) columns += (columns.empty() ? "\"" : ", \"") + info.text(0) + "\"";
  }
  // Has to come first: it frees the name, and without it the IF NOT EXISTS in the next statement
  // would create nothing.
  exec(db, ("ALTER TABLE " + table + " RENAME TO " + before).c_str());
  exec(db, create_statement_of(table).c_str());
  // A column that the old table has and kBatch does not declare makes this fail, before the old
  // rows are dropped.
  exec(db, ("INSERT INTO " + table + " (" + columns + ") SELECT " + columns + " FROM " + before).c_str());
  exec(db, ("DROP TABLE " + before).c_str());
}

// The names that follow `marker` in a text of statements: the objects the
// schema creates (or drops), read from the statements themselves.
std::vector<std::string> names_after(std::string_view text, std::string_view marker) {
  std::vector<std::string> names;
  // With "DROP TABLE IF EXISTS " over kBatch this yields handoff_events, context_packs and
  // context_package_logs. SQL comments are not skipped: a marker written in one would be taken for
  // an object.
  for (auto at = text.find(marker); at != std::string_view::npos; at = text.find(marker, at)) {
    at += marker.size();
    // When none of these characters follows, `end` is npos and substr stops at the end of the
    // text.
    auto end = text.find_first_of(" (\n;", at);
    names.emplace_back(text.substr(at, end - at));
  }
  return names;
}

// Reads the column list first and alters only when the name is missing, so a repeated call changes
// nothing. The names and the declaration go into the SQL as they are, because SQLite cannot bind
// them as parameters; they have to be plain identifiers and a column definition.
void ensure_column_or_throw(sqlite3* db, std::string_view table, std::string_view column,
                            std::string_view declaration) {
  {
    Statement info(db, "PRAGMA table_info(" + std::string(table) + ")");
    while (info.step()) {
      // Column 1 of table_info is the name. The comparison is exact; a name that differs only in
      // case goes on to the ALTER, where SQLite reports a duplicate and the call still ends as
      // done.
      if (info.text(1) == column) return;
    }
  }
  std::string alter = "ALTER TABLE " + std::string(table) + " ADD COLUMN " + std::string(column) + " " +
                      std::string(declaration);
  char* message = nullptr;
  // Calls SQLite directly rather than through exec, because the message has to be looked at before
  // this counts as a failure.
  if (sqlite3_exec(db, alter.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    // Another connection got there first: the column is there, which is all we want.
    if (text.rfind("duplicate column name", 0) == 0) return;
    fail_store(std::move(text));
  }
}

}  // namespace

// The upgrade uses the throwing form, so that a failure breaks out of its transaction; here
// guarded gives the caller a Status.
Status ensure_column(sqlite3* db, std::string_view table, std::string_view column,
                     std::string_view declaration) {
  return guarded([&] { ensure_column_or_throw(db, table, column, declaration); });
}

// Reads the expected names out of the texts that create them, so a table or index added there is
// checked without further work. Columns are looked at only where kUpgrades or kLoosened lists
// them: one added to kBatch alone leaves older files counted as current.
bool schema_is_current(sqlite3* db) {
  std::set<std::string> present;
  {
    Statement names(db, "SELECT name FROM sqlite_master WHERE type IN ('table', 'index')");
    while (names.step()) present.insert(names.text(0));
  }
  for (const char* text : {kBatch, kFullText, kLastIndex}) {
    for (const auto& name : names_after(text, "IF NOT EXISTS ")) {
      if (!present.count(name)) return false;
    }
  }
  for (const auto& name : names_after(kBatch, "DROP TABLE IF EXISTS ")) {
    if (present.count(name)) return false;
  }
  // Prepared once and run again for each entry; reset() ends the last run before new values are
  // bound.
  Statement columns(db, "SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2");
  for (const auto& u : kUpgrades) {
    columns.reset();
    columns.bind(1, u.table).bind(2, u.column);
    if (!columns.step()) return false;
  }
  for (const auto& l : kLoosened)
    if (column_is_required(db, l)) return false;
  return true;
}

// The check runs outside the transaction, so another process may finish the upgrade between the
// two. The steps allow for that: they test for what they are about to make or change, and on a
// file brought up to date meanwhile they find nothing left to do.
void bring_schema_up_to_date(sqlite3* db) {
  if (schema_is_current(db)) return;
  // One write transaction for the whole step: two processes upgrading the same
  // old file take turns, and a failed step leaves the file as it was.
  write_transaction(db, [&] {
    // Comes first because the later steps alter or index tables it creates. SQLite stops at the
    // first statement that fails, and exec then throws out of the transaction.
    exec(db, kBatch);
    exec(db, kFullText);
    for (const auto& u : kUpgrades) ensure_column_or_throw(db, u.table, u.column, u.declaration);
    // Reads the column list as it stands now, so the copy includes the columns just added.
    for (const auto& l : kLoosened) loosen_or_throw(db, l);
    exec(db, kLastIndex);
  });
}

Status migrate_store_schema(sqlite3* db) {
  return guarded([&] { bring_schema_up_to_date(db); });
}

}  // namespace quarrow::storage
