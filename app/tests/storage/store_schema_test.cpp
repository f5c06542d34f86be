#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include <gtest/gtest.h>

#include "storage/internal/connection.hpp"
#include "storage/internal/schema.hpp"
#include "storage/store_connection.hpp"
#include "storage_test_support.hpp"

namespace qs = quarrow::storage;
using storage_test::RawDb;
using storage_test::TempDir;

namespace {

// Compared as a whole set, so a table added to or dropped from the schema has to be changed here
// too. The full-text table `semantic_memory_fts` is not listed; the fresh-database test adds it to
// its own copy.
const std::set<std::string> kTables = {
    "workspaces",           "removed_workspaces",    "terminal_tabs",       "conversation_sessions",
    "chat_messages",        "message_events",        "terminal_state_meta", "task_packets",
    "task_tab_bindings",    "context_snapshots",     "compact_boundaries",  "compacted_summaries",
    "kernel_session_refs",  "kernel_facts",          "kernel_evidence",     "kernel_plans",
    "kernel_work_items",    "kernel_memory_entries", "store_identity",      "message_stream_pieces",
    "page_state_revisions", "queued_chat_messages"};

// A fresh file and an upgraded one are both held to this same set, so an index that only one of
// the two paths creates fails a test.
const std::set<std::string> kIndexes = {"idx_kernel_session_refs_task_tab_cli",
                                        "idx_terminal_tabs_workspace",
                                        "idx_chat_messages_session_order",
                                        "idx_chat_messages_tab_timestamp",
                                        "idx_message_events_tab_created",
                                        "idx_message_events_message_created",
                                        "idx_message_events_stream",
                                        "idx_message_stream_pieces_place",
                                        "idx_task_packets_workspace",
                                        "idx_task_packets_tab_updated",
                                        "idx_task_packets_workspace_updated",
                                        "idx_task_tab_bindings_task",
                                        "idx_context_snapshots_task_created",
                                        "idx_compact_boundaries_task_created",
                                        "idx_compacted_summaries_tab",
                                        "idx_kernel_facts_task_updated",
                                        "idx_kernel_evidence_task_timestamp",
                                        "idx_kernel_plans_task_updated",
                                        "idx_kernel_work_items_task_updated",
                                        "idx_kernel_memory_scope_updated",
                                        "idx_kernel_facts_task_kind_subject"};

// Names of one `sqlite_master` type, "table" or "index", as a set, so creation order does not
// matter. The filters drop SQLite's own entries, such as the automatic indexes behind PRIMARY KEY,
// and the full-text table's helper tables. In LIKE the last `_` stands for one character that must
// be there, so `semantic_memory_fts` itself stays in the result.
std::set<std::string> names_of(const RawDb& db, const char* type) {
  auto rows = db.column(std::string("SELECT name FROM sqlite_master WHERE type = '") + type +
                        "' AND name NOT LIKE 'sqlite_%' AND name NOT LIKE 'semantic_memory_fts_%'");
  return {rows.begin(), rows.end()};
}

// One line for each schema entry, sorted by name so that two readings can be compared as text.
// Automatic indexes have a NULL `sql`, and joining NULL with `||` would make the whole line NULL
// and lose the name, hence the COALESCE.
std::string schema_text(const RawDb& db) {
  std::string out;
  for (const auto& s :
       db.column("SELECT type || ' ' || name || ' ' || COALESCE(sql, '') FROM sqlite_master ORDER BY name")) {
    out += s + "\n";
  }
  return out;
}

// A file of an earlier layout: the kernel and message tables before the column
// upgrades, the three dropped tables, and a row in each upgraded table.
constexpr const char* kOldLayout = R"sql(
CREATE TABLE workspaces (id TEXT PRIMARY KEY, name TEXT NOT NULL, root_path TEXT NOT NULL, branch TEXT NOT NULL,
  current_writer TEXT NOT NULL, active_agent TEXT NOT NULL, dirty_files INTEGER NOT NULL,
  failing_checks INTEGER NOT NULL, last_snapshot TEXT, workspace_order INTEGER NOT NULL);
INSERT INTO workspaces VALUES ('w1', 'Old', '/old', 'main', 'codex', 'codex', 2, 0, NULL, 0);
CREATE TABLE terminal_tabs (id TEXT PRIMARY KEY, title TEXT NOT NULL, workspace_id TEXT NOT NULL,
  selected_cli TEXT NOT NULL, plan_mode INTEGER NOT NULL, fast_mode INTEGER NOT NULL, effort_level TEXT,
  model_overrides_json TEXT NOT NULL, permission_overrides_json TEXT NOT NULL,
  transport_sessions_json TEXT NOT NULL, draft_prompt TEXT NOT NULL, status TEXT NOT NULL,
  last_active_at TEXT NOT NULL, tab_order INTEGER NOT NULL);
INSERT INTO terminal_tabs VALUES ('t1', 'Tab', 'w1', 'codex', 0, 1, NULL, '{}', '{}', '{}', '', 'idle', 'x', 0);
CREATE TABLE chat_messages (id TEXT PRIMARY KEY, session_id TEXT NOT NULL, terminal_tab_id TEXT NOT NULL,
  message_order INTEGER NOT NULL, role TEXT NOT NULL, cli_id TEXT, timestamp TEXT NOT NULL, content TEXT NOT NULL,
  raw_content TEXT, content_format TEXT, transport_kind TEXT, blocks_json TEXT, is_streaming INTEGER NOT NULL,
  duration_ms INTEGER, exit_code INTEGER);
INSERT INTO chat_messages VALUES ('m1', 's1', 't1', 0, 'user', NULL, 'ts', 'hi', NULL, NULL, NULL, NULL, 0, NULL, NULL);
CREATE TABLE kernel_facts (id TEXT PRIMARY KEY, task_id TEXT NOT NULL, kind TEXT NOT NULL, statement TEXT NOT NULL,
  status TEXT NOT NULL, source_evidence_ids_json TEXT NOT NULL, owner_cli TEXT NOT NULL, confidence TEXT NOT NULL,
  updated_at TEXT NOT NULL);
INSERT INTO kernel_facts VALUES ('f1', 'task', 'output', 'It works', 'verified', '[]', 'codex', 'high', 'u');
CREATE TABLE kernel_memory_entries (id TEXT PRIMARY KEY, scope TEXT NOT NULL, scope_ref TEXT NOT NULL,
  kind TEXT NOT NULL, content TEXT NOT NULL, source_fact_id TEXT, source_evidence_ids_json TEXT NOT NULL,
  updated_at TEXT NOT NULL);
INSERT INTO kernel_memory_entries VALUES ('mem1', 'task', 'task', 'output', 'It works', NULL, '[]', 'u');
CREATE TABLE handoff_events (id TEXT);
CREATE TABLE context_packs (id TEXT);
CREATE TABLE context_package_logs (id TEXT);
)sql";

struct Expect {
  const char* sql;
  const char* value;
};

// What the old rows read after the upgrade: the column defaults, or NULL.
const Expect kUpgradedRows[] = {
    {"SELECT location_kind FROM workspaces", "local"},
    {"SELECT COALESCE(connection_id, remote_path, location_label, 'all null') FROM workspaces", "all null"},
    {"SELECT name FROM workspaces WHERE id = 'w1'", "Old"},
    // The count the old layout required is kept, and may now be unknown.
    {"SELECT dirty_files FROM workspaces WHERE id = 'w1'", "2"},
    {"SELECT \"notnull\" FROM pragma_table_info('workspaces') WHERE name = 'dirty_files'", "0"},
    {"SELECT context_boundaries_by_cli_json || draft_attachments_json FROM terminal_tabs", "{}[]"},
    {"SELECT COALESCE(selected_agent_json, handoff_json, 'all null') FROM terminal_tabs", "all null"},
    {"SELECT attachments_json FROM chat_messages", "[]"},
    {"SELECT COALESCE(automation_run_id, workflow_run_id, workflow_node_id, prompt_tokens, "
     "completion_tokens, "
     "total_tokens, selected_agent_json, 'all null') FROM chat_messages",
     "all null"},
    {"SELECT subject || '|' || polarity || '|' || origin || '|' || supersedes_fact_ids_json FROM "
     "kernel_facts",
     "general|neutral|assistant|[]"},
    {"SELECT priority || '|' || pin_state || '|' || COALESCE(last_used_at, 'null') || '|' || use_count || "
     "'|' || "
     "tags_json || '|' || decay_eligible FROM kernel_memory_entries",
     "medium|auto|null|0|[]|1"},
    {"SELECT count(*) FROM sqlite_master WHERE name IN ('handoff_events', 'context_packs', "
     "'context_package_logs')",
     "0"},
};

TEST(StoreSchema, FreshDatabaseInMissingFolderGetsWholeSchema) {
  TempDir dir;
  // Neither `a` nor `b` exists yet, so the open has to create two levels of folders before SQLite
  // can create the file.
  std::string path = (dir.path() / "a" / "b" / "terminal-state.db").string();
  auto storage = qs::open_terminal_storage(path);
  ASSERT_TRUE(storage.ok()) << storage.error();
  EXPECT_EQ(storage->db_path, path);

  RawDb db(path);
  EXPECT_EQ(names_of(db, "table"), [] {
    auto t = kTables;
    t.insert("semantic_memory_fts");
    return t;
  }());
  EXPECT_EQ(names_of(db, "index"), kIndexes);
  // The tokenizer is part of the stored CREATE statement, so its text is where the choice can be
  // read back.
  EXPECT_NE(
      db.one("SELECT sql FROM sqlite_master WHERE name = 'semantic_memory_fts'").find("porter unicode61"),
      std::string::npos);
  // WAL mode is recorded in the database file itself, which is why this second connection reports
  // it without having set it.
  EXPECT_EQ(db.one("PRAGMA journal_mode"), "wal");

  // Running the step again on an up-to-date file changes nothing.
  std::string before = schema_text(db);
  // Called directly on the raw connection, since the open above has already brought the file up to
  // date.
  ASSERT_TRUE(qs::migrate_store_schema(db.get()).ok());
  EXPECT_EQ(schema_text(db), before);
}

TEST(StoreSchema, ConstraintsOfTheSchema) {
  TempDir dir;
  auto storage = qs::open_terminal_storage(dir.file("t.db"));
  ASSERT_TRUE(storage.ok());
  RawDb db(storage->db_path);
  // `exec_error` returns "" for a statement that succeeded, so any text at all means the row with
  // id 2 was refused.
  EXPECT_NE(db.exec_error("INSERT INTO terminal_state_meta (id, updated_at) VALUES (2, 'x')"), "");
  // The VALUES here name no columns, so they must match the table's columns in number and order; a
  // column added to the table breaks this insert.
  db.exec("INSERT INTO task_tab_bindings VALUES ('a', 't', 'w', '/', 'codex', 'active', 'u', 'c')");
  // Only the first value differs from the row before, 'b' for 'a', so the clash must come from the
  // columns that repeat. The two pairs of inserts below work the same way with a new id each.
  EXPECT_NE(
      db.exec_error("INSERT INTO task_tab_bindings VALUES ('b', 't', 'w', '/', 'codex', 'active', 'u', 'c')")
          .find("UNIQUE"),
      std::string::npos);
  db.exec(
      "INSERT INTO conversation_sessions (id, terminal_tab_id, workspace_id, project_root, project_name, "
      "created_at, updated_at) VALUES ('s1', 't', 'w', '/', 'p', 'c', 'u')");
  EXPECT_NE(
      db.exec_error("INSERT INTO conversation_sessions (id, terminal_tab_id, workspace_id, project_root, "
                    "project_name, created_at, updated_at) VALUES ('s2', 't', 'w', '/', 'p', 'c', 'u')")
          .find("UNIQUE"),
      std::string::npos);
  db.exec(
      "INSERT INTO kernel_session_refs (id, task_id, terminal_tab_id, cli_id, state, last_sync_at) "
      "VALUES ('k1', 'a', 't', 'codex', 'active', 'x')");
  EXPECT_NE(db.exec_error("INSERT INTO kernel_session_refs (id, task_id, terminal_tab_id, cli_id, state, "
                          "last_sync_at) VALUES ('k2', 'a', 't', 'codex', 'active', 'x')")
                .find("UNIQUE"),
            std::string::npos);
  EXPECT_EQ(db.one("SELECT count(*) FROM compacted_summaries"), "0");
}

TEST(StoreSchema, OlderLayoutIsUpgradedInPlaceAndKeepsItsRows) {
  TempDir dir;
  std::string path = dir.file("terminal-state.db");
  // The temporary connection closes at the end of this statement, so the old file is complete and
  // unheld when the store opens it.
  RawDb(path).exec(kOldLayout);

  auto storage = qs::open_terminal_storage(path);
  ASSERT_TRUE(storage.ok()) << storage.error();
  RawDb db(path);
  for (const auto& e : kUpgradedRows) EXPECT_EQ(db.one(e.sql), e.value) << e.sql;
  EXPECT_EQ(names_of(db, "index"), kIndexes);
  // Tables the old file lacked were created whole.
  EXPECT_EQ(db.one("SELECT count(*) FROM pragma_table_info('task_packets')"), "19");
}

TEST(StoreSchema, TwoProcessesUpgradingOneOldFileBothSucceed) {
  TempDir dir;
  std::string path = dir.file("terminal-state.db");
  RawDb(path).exec(kOldLayout);

  std::vector<pid_t> children;
  for (int i = 0; i < 2; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      auto storage = qs::open_terminal_storage(path);
      // Success takes both steps: the open with its upgrade, and then a working connection from
      // the resulting store.
      bool ok = storage.ok() && qs::open_store_connection(*storage).ok();
      if (!storage.ok()) std::fprintf(stderr, "child: %s\n", storage.error().c_str());
      // `_exit` skips destructors and exit handlers, so the child does not run the cleanup of the
      // `dir` it inherited, nor go on into the rest of the test run.
      _exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  // Both children are waited for before the file is read, so the checks below see the finished
  // upgrade.
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The exit status means something only after a normal exit; a child ended by a signal fails on
    // the first half.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  RawDb db(path);
  for (const auto& e : kUpgradedRows) EXPECT_EQ(db.one(e.sql), e.value) << e.sql;
}

TEST(StoreSchema, EnsureColumnAddsOnlyWhenMissing) {
  TempDir dir;
  RawDb db(dir.file("x.db"));
  db.exec("CREATE TABLE t (a TEXT); INSERT INTO t VALUES ('row')");
  // The table already holds a row, and SQLite adds a NOT NULL column to such a table only with a
  // default that is not NULL.
  ASSERT_TRUE(qs::ensure_column(db.get(), "t", "b", "TEXT NOT NULL DEFAULT 'd'").ok());
  // A bare ALTER TABLE would fail here with a duplicate column name; the second call must succeed
  // and change nothing.
  ASSERT_TRUE(qs::ensure_column(db.get(), "t", "b", "TEXT NOT NULL DEFAULT 'd'").ok());
  // The old row takes the default in its new column: 'row' joined with 'd' gives "rowd".
  EXPECT_EQ(db.one("SELECT a || b FROM t"), "rowd");
  EXPECT_EQ(db.one("SELECT count(*) FROM pragma_table_info('t')"), "2");
}

TEST(StoreSchema, NotADatabaseFailsWithSqliteText) {
  TempDir dir;
  std::string path = dir.file("terminal-state.db");
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // The file needs content: SQLite takes an empty file for a new database, while these 4096
    // bytes lack the header it looks for.
    std::string junk(4096, 'x');
    std::fwrite(junk.data(), 1, junk.size(), f);
    std::fclose(f);
  }
  auto storage = qs::open_terminal_storage(path);
  ASSERT_FALSE(storage.ok());
  EXPECT_EQ(storage.error(), "file is not a database");

  // `path` is a regular file, so no folder can exist under that name. Only the presence of an
  // error text is checked, not its wording.
  auto in_file = qs::open_terminal_storage(path + "/nested.db");
  ASSERT_FALSE(in_file.ok());
  EXPECT_FALSE(in_file.error().empty());
}

}  // namespace
