// The store's log (its -wal) at start, as a program killed mid-run leaves it
// and as a backup of the database put back without its log meets it: the
// store's own log is applied, a log written on another database or another
// version of this one is kept aside, named, and not applied.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/startup.hpp"
#include "platform/data_dir.hpp"
#include "platform/startup_notices.hpp"
#include "storage/message_store.hpp"
#include "storage/terminal_state_store.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace quarrow::core {
namespace {

namespace fs = std::filesystem;
using quarrow_test::read_file;

class StoreLog : public testing::Test {
 protected:
  quarrow_test::TempDir tmp;
  std::string dir = tmp.file("data");
  quarrow_test::ScopedEnv data{kDataDirOverrideEnv, dir};
  std::string db() const { return dir + "/terminal-state.db"; }

  StartedCore start() {
    auto started = start_core(
        nullptr, {}, StartOptions{.refresh_runtimes = false, .refresh_git = false, .owns_folder = true});
    EXPECT_TRUE(started.core) << (started.fatal ? started.fatal->line() : "");
    return std::move(*started.core);
  }
  static void append(const StartedCore& core, const std::string& id) {
    storage::MessageSessionSeed seed;
    seed.terminal_tab_id = "t1";
    seed.session = {"s1", "t1", "w", "/", "p", {}, {}, {}, "c", "u"};
    storage::PersistedChatMessage m;
    m.id = id;
    m.role = "user";
    m.timestamp = "ts";
    m.content = id;
    seed.messages = {m};
    ASSERT_TRUE(storage::append_chat_messages(core.store->storage, {{seed}}).ok());
  }
  static std::string ids(const StartedCore& core) {
    std::string out;
    auto session = storage::load_terminal_session(core.store->storage, "t1");
    if (session.ok() && *session)
      for (const auto& m : (*session)->messages) out += m.id;
    return out;
  }
  // What a kill would leave: the database and its log as they are now.
  void copy_files(const std::string& to, bool with_log) {
    fs::create_directories(to);
    for (const char* suffix : {"", "-wal", "-shm"}) {
      if (!with_log && *suffix) continue;
      fs::copy_file(db() + suffix, to + "/terminal-state.db" + suffix, fs::copy_options::overwrite_existing);
    }
  }
  void put_back(const std::string& from, bool with_log) {
    for (const char* suffix : {"", "-wal", "-shm"}) {
      std::error_code ignored;
      fs::remove(db() + suffix, ignored);
      if (!with_log && *suffix) continue;
      fs::copy_file(from + "/terminal-state.db" + suffix, db() + suffix);
    }
  }
  std::string kept_log() const {
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().filename().string().starts_with("terminal-state.db-wal.foreign-"))
        return entry.path().string();
    return {};
  }
};

TEST_F(StoreLog, ALogOfAnotherTimeOrDatabaseIsKeptAsideAndTheStoreLoadsAsItsFileHoldsIt) {
  {
    StartedCore first = start();
    append(first, "m1");
  }
  copy_files(tmp.file("backup"), false);
  {
    StartedCore second = start();
    append(second, "m2");
    copy_files(tmp.file("killed"), true);
  }
  ASSERT_TRUE(fs::exists(tmp.file("killed") + "/terminal-state.db-wal"));
  ASSERT_GT(fs::file_size(tmp.file("killed") + "/terminal-state.db-wal"), 0u);

  // Killed mid-run: its own log is applied, nothing is set aside.
  put_back(tmp.file("killed"), true);
  (void)take_startup_notices();
  {
    StartedCore after_kill = start();
    EXPECT_EQ(ids(after_kill), "m1m2");
    EXPECT_TRUE(kept_log().empty());
    EXPECT_TRUE(take_startup_notices().empty());
  }

  // The backup put back beside the killed run's log.
  put_back(tmp.file("backup"), false);
  fs::copy_file(tmp.file("killed") + "/terminal-state.db-wal", db() + "-wal");
  const std::string log = read_file(db() + "-wal");
  {
    StartedCore restored = start();
    EXPECT_EQ(ids(restored), "m1");
    const std::string kept = kept_log();
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(read_file(kept), log);
    const auto notices = take_startup_notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find(kept), std::string::npos) << notices[0];
    // The store goes on from the file it has.
    append(restored, "m3");
    EXPECT_EQ(ids(restored), "m1m3");
  }
  fs::remove(kept_log());

  // A log another store wrote, beside this one.
  quarrow_test::TempDir other_tmp;
  const std::string other = other_tmp.file("data");
  {
    quarrow_test::ScopedEnv moved{kDataDirOverrideEnv, other};
    auto started = start_core(
        nullptr, {}, StartOptions{.refresh_runtimes = false, .refresh_git = false, .owns_folder = true});
    ASSERT_TRUE(started.core);
    storage::MessageSessionSeed seed;
    seed.terminal_tab_id = "t1";
    seed.session = {"s1", "t1", "w", "/", "p", {}, {}, {}, "c", "u"};
    storage::PersistedChatMessage m;
    m.id = "other";
    m.role = "user";
    m.timestamp = "ts";
    m.content = "other";
    seed.messages = {m};
    ASSERT_TRUE(storage::append_chat_messages(started.core->store->storage, {{seed}}).ok());
    fs::copy_file(other + "/terminal-state.db-wal", db() + "-wal", fs::copy_options::overwrite_existing);
  }
  {
    StartedCore beside = start();
    EXPECT_EQ(ids(beside), "m1m3");
    EXPECT_FALSE(kept_log().empty());
  }
}

}  // namespace
}  // namespace quarrow::core
