#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/freed_memory.hpp"
#include "storage/internal/connection.hpp"
#include "storage/message_store.hpp"
#include "storage/store_connection.hpp"
#include "storage/terminal_state_store.hpp"
#include "storage_test_support.hpp"
#include "support/held_write_lock.hpp"
#include "support/time_bound.hpp"

namespace qs = quarrow::storage;
using quarrow_test::HeldWriteLock;
using storage_test::RawDb;
using storage_test::TempDir;

namespace {

int mode_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 0777);
}

qs::PersistedTerminalState one_workspace_and_tab() {
  qs::PersistedTerminalState state;
  state.workspaces.push_back(
      {"w1", "Demo", "/srv/demo", "local", {}, {}, {}, "main", "codex", "codex", 0, 0, {}});
  qs::PersistedTerminalTab tab;
  tab.id = "t1";
  tab.title = "Tab";
  tab.workspace_id = "w1";
  tab.selected_cli = "codex";
  tab.status = "idle";
  tab.last_active_at = "now";
  state.terminal_tabs.push_back(tab);
  return state;
}

TEST(StoreFiles, TheDatabaseItsLogAndItsFolderAreTheOwnersAlone) {
  TempDir dir;
  const mode_t old_mask = ::umask(022);
  const std::string folder = (dir.path() / "data").string();
  const std::string db = folder + "/terminal-state.db";
  auto storage = qs::open_terminal_storage(db);
  ASSERT_TRUE(storage.ok()) << storage.error();
  ASSERT_TRUE(qs::save_terminal_state(*storage, one_workspace_and_tab()).ok());
  EXPECT_EQ(mode_of(folder), 0700);
  for (const std::string& name : {db, db + "-wal", db + "-shm"}) EXPECT_EQ(mode_of(name), 0600) << name;

  // Files an earlier build left readable by others are narrowed at the next open.
  *storage = {};
  for (const std::string& name : {folder, db, db + "-wal", db + "-shm"}) ::chmod(name.c_str(), 0755);
  ASSERT_TRUE(qs::open_terminal_storage(db).ok());
  EXPECT_EQ(mode_of(folder), 0700);
  for (const std::string& name : {db, db + "-wal", db + "-shm"}) EXPECT_EQ(mode_of(name), 0600) << name;
  ::umask(old_mask);
}

TEST(StoreOpen, OnlyAFileSqliteCallsBrokenCountsAsDamaged) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string path;
    bool damaged;
  };
  // Not a database: bytes of another kind.
  const std::string garbage = dir.file("garbage.db");
  quarrow_test::write_file(garbage, std::string(4096, 'x'));
  // Corrupt: a real database whose first page below the header is overwritten.
  const std::string corrupt = dir.file("corrupt.db");
  RawDb(corrupt).exec("CREATE TABLE t (a TEXT); INSERT INTO t VALUES ('row')");
  {
    std::FILE* f = std::fopen(corrupt.c_str(), "r+b");
    std::fseek(f, 100, SEEK_SET);
    std::string junk(3996, '\xFF');
    std::fwrite(junk.data(), 1, junk.size(), f);
    std::fclose(f);
  }
  // Neither: a folder where the file should be, a file where the folder should be.
  const std::string folder = dir.file("folder.db");
  std::filesystem::create_directories(folder);
  const std::string under_file = garbage + "/nested.db";
  const Case cases[] = {{"garbage", garbage, true},
                        {"corrupt", corrupt, true},
                        {"folder", folder, false},
                        {"under a file", under_file, false}};
  for (const auto& c : cases) {
    bool damaged = !c.damaged;
    auto opened = qs::open_terminal_storage(c.path, &damaged);
    ASSERT_FALSE(opened.ok()) << c.name;
    EXPECT_FALSE(opened.error().empty()) << c.name;
    EXPECT_EQ(damaged, c.damaged) << c.name << ": " << opened.error();
  }
}

TEST(StoreOpen, ACurrentFileOpensAndReadsWhileAnotherProgramHoldsTheWriteLock) {
  TempDir dir;
  const std::string db = dir.file("terminal-state.db");
  {
    auto storage = qs::open_terminal_storage(db);
    ASSERT_TRUE(storage.ok());
    ASSERT_TRUE(qs::save_terminal_state(*storage, one_workspace_and_tab()).ok());
  }
  HeldWriteLock lock(db);
  const auto started = std::chrono::steady_clock::now();
  bool damaged = true;
  auto storage = qs::open_terminal_storage(db, &damaged);
  ASSERT_TRUE(storage.ok()) << storage.error();
  auto loaded = qs::load_terminal_state(*storage);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  // Waiting for the lock, the read would sit out the connection's busy wait of 5 s.
  EXPECT_LT(std::chrono::steady_clock::now() - started, quarrow_test::half_of(std::chrono::seconds(5)));
  EXPECT_NE(loaded->json.find(R"("terminalTabs":[{"id":"t1")"), std::string::npos) << loaded->json;
  EXPECT_TRUE(lock.locked());
}

// A file that needs an upgrade waits for the lock like any writer, then fails
// with the lock's text; it is busy, not broken.
TEST(StoreOpen, AnUpgradeBlockedPastTheBusyTimeoutFailsWithTheLockText) {
  TempDir dir;
  const std::string db = dir.file("terminal-state.db");
  RawDb(db).exec(
      "PRAGMA journal_mode = WAL; CREATE TABLE workspaces (id TEXT PRIMARY KEY, name TEXT NOT NULL, "
      "root_path "
      "TEXT NOT NULL, branch TEXT NOT NULL, current_writer TEXT NOT NULL, active_agent TEXT NOT NULL, "
      "dirty_files INTEGER NOT NULL, failing_checks INTEGER NOT NULL, last_snapshot TEXT, workspace_order "
      "INTEGER NOT NULL); INSERT INTO workspaces VALUES ('w1', 'Old', '/old', 'main', 'codex', 'codex', 0, "
      "0, "
      "NULL, 0)");
  {
    HeldWriteLock lock(db);
    bool damaged = true;
    auto blocked = qs::open_terminal_storage(db, &damaged);
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error(), "database is locked");
    EXPECT_FALSE(damaged);
  }
  auto storage = qs::open_terminal_storage(db);
  ASSERT_TRUE(storage.ok()) << storage.error();
  EXPECT_EQ(RawDb(db).one("SELECT name || location_kind FROM workspaces"), "Oldlocal");
}

// One connection per operation, lent by the store and given back: a failed
// operation leaves nothing open on it for the next one.
TEST(StorePool, AFailedOperationLeavesItsConnectionFitForTheNext) {
  TempDir dir;
  auto storage = qs::open_terminal_storage(dir.file("terminal-state.db"));
  ASSERT_TRUE(storage.ok());
  auto broken = one_workspace_and_tab();
  broken.terminal_tabs.push_back(broken.terminal_tabs[0]);
  EXPECT_FALSE(qs::save_terminal_state(*storage, broken).ok());
  ASSERT_TRUE(qs::save_terminal_state(*storage, one_workspace_and_tab()).ok());
  auto db = qs::open_store_connection(*storage);
  ASSERT_TRUE(db.ok());
  EXPECT_NE(sqlite3_get_autocommit(db->get()), 0);

  // Writers on several threads at once each get a connection and all succeed.
  std::vector<std::thread> writers;
  std::atomic<int> failed{0};
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        qs::MessageDeleteRequest request{"t" + std::to_string(t), "m" + std::to_string(i)};
        if (!qs::delete_chat_message_record(*storage, request).ok()) ++failed;
      }
    });
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(RawDb(storage->db_path).one("SELECT count(*) FROM message_events WHERE event_type = 'delete'"),
            "80");
}

// An idle connection keeps the pages it read for the next operation; when the
// program gives memory back (a page went), it lets them go, and reads on.
TEST(StorePool, IdleConnectionsLetTheirPagesGoWhenMemoryIsGivenBack) {
  TempDir dir;
  auto storage = qs::open_terminal_storage(dir.file("terminal-state.db"));
  ASSERT_TRUE(storage.ok());
  ASSERT_TRUE(qs::save_terminal_state(*storage, one_workspace_and_tab()).ok());
  const auto cache_used = [&] {
    auto db = qs::open_store_connection(*storage);
    EXPECT_TRUE(db.ok());
    int used = 0;
    int highest = 0;
    sqlite3_db_status(db->get(), SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0);
    return used;
  };
  ASSERT_TRUE(qs::load_terminal_state(*storage).ok());
  const int before = cache_used();
  ASSERT_GT(before, 0);
  quarrow::give_back_freed_memory();
  EXPECT_LT(cache_used(), before);
  EXPECT_TRUE(qs::load_terminal_state(*storage).ok());
}

// A long reply grows the log by its whole row at each update. Past the
// checkpoint size the log is copied back into the file by the pool itself, so
// a later commit starts the log again from its beginning, long before the
// size at which a commit would copy it back; the last text is in the file
// once the handle has gone.
TEST(StorePool, ALogPastTheCheckpointSizeIsCopiedBackWithoutACommitDoingIt) {
  TempDir dir;
  const std::string path = dir.file("terminal-state.db");
  qs::MessageStreamUpdateRequest update;
  update.terminal_tab_id = "t1";
  update.message_id = "a1";
  // About 400 KB to the log an update: the row and the log's stream row, each
  // of their pages changed (SQLite writes only the changed pages of a row
  // that keeps its size); the raw text differs, so both texts are written.
  std::optional<qs::TerminalStorage> storage;
  int updates = 0;
  auto next_update = [&] {
    update.raw_content =
        std::to_string(10000000 + updates) + std::string(100 * 1024, static_cast<char>('a' + updates % 26));
    update.content = update.raw_content.substr(1);
    update.updated_at = "U" + std::to_string(updates++);
    return qs::update_chat_message_stream(*storage, update).ok();
  };
  {
    auto opened = qs::open_terminal_storage(path);
    ASSERT_TRUE(opened.ok());
    storage = *opened;
    qs::MessageSessionSeed seed;
    seed.terminal_tab_id = "t1";
    seed.session.id = "s1";
    seed.session.terminal_tab_id = "t1";
    qs::PersistedChatMessage reply;
    reply.id = "a1";
    reply.role = "assistant";
    reply.is_streaming = true;
    seed.messages.push_back(reply);
    ASSERT_TRUE(qs::append_message_seeds(*storage, {seed}).ok());
    // 40 updates: about 4,300 pages, past the checkpoint size of 4,000.
    while (updates < 40) ASSERT_TRUE(next_update());
    auto log = std::filesystem::file_size(path + "-wal");
    ASSERT_GT(log, 16u << 20);
    // Updates at a stream's pace until the log starts again, or the deadline:
    // each one is also the test, and 60 stay far below the size at which a
    // commit copies the log back itself. A log started again takes the update
    // in the room it has; one that goes on grows.
    bool started_again = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int i = 0; i < 60 && !started_again && std::chrono::steady_clock::now() < deadline; ++i) {
      std::this_thread::sleep_until(
          std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(500)));
      ASSERT_TRUE(next_update());
      const auto now = std::filesystem::file_size(path + "-wal");
      started_again = now == log;
      log = now;
    }
    EXPECT_TRUE(started_again);
  }
  storage.reset();
  RawDb db(path);
  db.with_messages_as_read();
  EXPECT_EQ(
      db.one("SELECT updated_at = 'U" + std::to_string(updates - 1) + "' AND raw_content = '" +
             update.raw_content + "' FROM messages_as_read, conversation_sessions USING (terminal_tab_id)"),
      "1");
}

}  // namespace
