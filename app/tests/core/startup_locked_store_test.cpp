// Start-up against a store another program holds locked: busy is not broken.

#include <gtest/gtest.h>

#include "core/startup.hpp"
#include "platform/data_dir.hpp"
#include "storage/terminal_state_store.hpp"
#include "support/held_write_lock.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace quarrow::core {
namespace {

using quarrow_test::folder_names;
using quarrow_test::HeldWriteLock;
using quarrow_test::ScopedEnv;
using quarrow_test::TempDir;

// The environment override sends start-up to `dir`, which makes `db` the file that `start_core`
// opens. Members are built in the order written, and each path needs the one above it, so keep
// that order.
class LockedStore : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(create_dir_all(dir).ok()); }

  // Two workspaces and their tabs, saved the way the page saves them.
  void plant_state() {
    auto storage = storage::open_terminal_storage(db);
    ASSERT_TRUE(storage.ok()) << storage.error();
    storage::PersistedTerminalState state;
    for (const char* id : {"w1", "w2"}) {
      state.workspaces.push_back({id, id, "/srv", "local", {}, {}, {}, "main", "codex", "codex", 0, 0, {}});
      storage::PersistedTerminalTab tab;
      tab.id = std::string("tab-") + id;
      tab.title = "Tab";
      tab.workspace_id = id;
      tab.selected_cli = "codex";
      tab.status = "idle";
      tab.last_active_at = "now";
      state.terminal_tabs.push_back(tab);
    }
    state.active_terminal_tab_id = "tab-w2";
    ASSERT_TRUE(storage::save_terminal_state(*storage, state).ok());
  }

  // Recovery renames a broken database so that its new name contains `.recovery-`; no such name in
  // the folder means the store was left in place.
  bool nothing_moved_aside() const {
    for (const auto& name : folder_names(dir)) {
      if (name.find(".recovery-") != std::string::npos) return false;
    }
    return true;
  }

  // Folds the tab ids and the workspace count into one string, `tab-w1 tab-w2 2` for the planted
  // state. A failed load gives its error text instead, so a mismatch shows the cause.
  std::string tabs_loaded(const storage::TerminalStorage& storage) const {
    auto loaded = storage::load_terminal_state(storage);
    if (!loaded.ok()) return loaded.error();
    auto state = records::read_json_text<std::optional<storage::PersistedTerminalState>>(loaded->json);
    if (!state.ok() || !*state) return "no state";
    std::string out;
    for (const auto& t : (*state)->terminal_tabs) out += t.id + " ";
    return out + std::to_string((*state)->workspaces.size());
  }

  TempDir tmp;
  std::string dir = tmp.file("data");
  std::string db = dir + "/terminal-state.db";
  ScopedEnv data{kDataDirOverrideEnv, dir};
};

TEST_F(LockedStore, AStartWhileTheShellHoldsTheWriteLockKeepsEveryWorkspaceAndTab) {
  plant_state();
  HeldWriteLock lock(db);
  auto started = start_core(nullptr);
  ASSERT_TRUE(started.core) << started.fatal->line();
  EXPECT_TRUE(nothing_moved_aside());
  EXPECT_EQ(tabs_loaded(started.core->store->storage), "tab-w1 tab-w2 2");
  // Proves that the read above happened under the lock; the read after `release` is the one
  // without it.
  EXPECT_TRUE(lock.locked());
  lock.release();
  EXPECT_EQ(tabs_loaded(started.core->store->storage), "tab-w1 tab-w2 2");
}

TEST_F(LockedStore, AnUpgradeThatCannotGetTheLockEndsStartUpWithTheLockTextAndMovesNothing) {
  plant_state();
  // An earlier layout: the upgrade must write.
  {
    sqlite3* raw = nullptr;
    sqlite3_open(db.c_str(), &raw);
    // With this table gone, opening the store has to create it again, which needs the write lock.
    // The complete store of the test above could be opened without it.
    sqlite3_exec(raw, "DROP TABLE compacted_summaries", nullptr, nullptr, nullptr);
    sqlite3_close(raw);
  }
  {
    HeldWriteLock lock(db);
    auto started = start_core(nullptr);
    ASSERT_FALSE(started.core);
    ASSERT_TRUE(started.fatal);
    EXPECT_EQ(started.fatal->line(), "failed to initialize terminal sqlite storage: database is locked");
    EXPECT_TRUE(nothing_moved_aside());
  }
  // The lock ended with its scope, so the same call now gets through the upgrade and finds both
  // tabs: the refused start cost no data.
  auto started = start_core(nullptr);
  ASSERT_TRUE(started.core) << started.fatal->line();
  EXPECT_EQ(tabs_loaded(started.core->store->storage), "tab-w1 tab-w2 2");
}

}  // namespace
}  // namespace quarrow::core
