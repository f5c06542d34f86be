// Damaged files at start, as a flipped bit on disk or a cut write leaves them:
// the core started through quarrow-invoke --session, the page's way in, over
// a store and settings written by the core itself and then damaged in place.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "peers/invoke_session.hpp"
#include "support/programs.hpp"
#include "support/stored_records_json.hpp"

namespace {

namespace fs = std::filesystem;
using quarrow_test::peers::InvokeSession;
using Json = nlohmann::json;

const std::string kDamaged = "DAMAGED-MESSAGE-TEXT";

Json message(const std::string& id, const std::string& content) {
  return {{"id", id},           {"role", "assistant"},
          {"cliId", "codex"},   {"timestamp", "2026-12-15T10:00:00.000Z"},
          {"content", content}, {"isStreaming", false}};
}

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Files of the data folder whose names start with `prefix`.
std::vector<std::string> files_named(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().starts_with(prefix)) out.push_back(e.path().filename().string());
  return out;
}

class DamagedFiles : public ::testing::Test {
 protected:
  InvokeSession start() { return InvokeSession(invoke.env(), invoke.project_dir()); }
  std::string db() const { return invoke.data_dir() + "/terminal-state.db"; }

  // Two tabs of three messages each, written by the core and closed.
  void seed_store() {
    InvokeSession session = start();
    const Json state = {
        {"workspaces",
         {{{"id", "w1"},
           {"name", "Demo"},
           {"rootPath", "/srv/demo"},
           {"branch", "main"},
           {"currentWriter", "codex"},
           {"activeAgent", "codex"},
           {"dirtyFiles", 0},
           {"failingChecks", 0},
           {"lastSnapshot", nullptr}}}},
        {"terminalTabs",
         {quarrow_test::stored_tab_json("t1", "Alpha"), quarrow_test::stored_tab_json("t2", "Beta")}},
        {"activeTerminalTabId", "t1"},
        {"chatSessions", Json::object()}};
    const Json saved = session.call("save_terminal_state", {{"state", state}});
    ASSERT_FALSE(saved.contains("error")) << saved.dump();
    const Json seeds = {
        quarrow_test::stored_seed_json("t1", {message("a1", "first of alpha"),
                                              message("a2", "second of alpha"), message("a3", "third")}),
        quarrow_test::stored_seed_json(
            "t2", {message("b1", "first of beta"), message("b2", kDamaged), message("b3", "last of beta")})};
    const Json appended = session.call("append_chat_messages", {{"request", {{"seeds", seeds}}}});
    ASSERT_FALSE(appended.contains("error")) << appended.dump();
    session.close();
    // The rows go from the log into the file itself, where a flipped bit lands.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(db().c_str(), &raw), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(raw, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
  }

  quarrow_test::QuarrowInvoke invoke;
};

TEST_F(DamagedFiles, OneDamagedByteLoadsEveryOtherRowAndNamesTheTab) {
  seed_store();
  std::string bytes = read_bytes(db());
  const auto at = bytes.find(kDamaged);
  ASSERT_NE(at, std::string::npos);
  bytes[at + 7] = '\xFF';
  write_bytes(db(), bytes);

  InvokeSession session = start();
  const Json loaded = session.call("load_terminal_state", Json::object());
  ASSERT_TRUE(loaded["result"].is_object()) << loaded.dump() << session.errors();
  const Json& state = loaded["result"];
  EXPECT_EQ(state["terminalTabs"].size(), 2u);
  std::vector<std::string> contents;
  for (const char* id : {"t1", "t2"})
    for (const auto& m : state["chatSessions"][id]["messages"]) contents.push_back(m["content"]);
  std::string mended = kDamaged;
  mended.replace(7, 1, "\xEF\xBF\xBD");
  EXPECT_EQ(contents, (std::vector<std::string>{"first of alpha", "second of alpha", "third", "first of beta",
                                                mended, "last of beta"}));
  const Json notices = session.call("take_startup_notices", Json::object())["result"];
  ASSERT_EQ(notices.size(), 1u) << notices.dump();
  EXPECT_NE(notices[0].get<std::string>().find("「Beta」"), std::string::npos) << notices.dump();
  EXPECT_EQ(session.call("take_startup_notices", Json::object())["result"], Json::array()) << "told once";
  // A sound store keeps no copy.
  EXPECT_TRUE(files_named(invoke.data_dir(), "terminal-state.db.damaged-").empty());
}

TEST_F(DamagedFiles, FlippedBytesLeaveACopyAndAMessageAtStart) {
  seed_store();
  const std::string before = read_bytes(db());
  std::string bytes = before;
  ASSERT_GT(bytes.size(), 4096u);
  std::mt19937 random(96);
  // Past the file header, which SQLite checks by itself.
  std::uniform_int_distribution<std::size_t> where(100, bytes.size() - 1);
  for (int i = 0; i < 200; ++i) bytes[where(random)] ^= static_cast<char>(1 << (i % 8));
  write_bytes(db(), bytes);

  InvokeSession session = start();
  const Json notices = session.call("take_startup_notices", Json::object());
  ASSERT_TRUE(notices["result"].is_array()) << notices.dump() << session.errors();
  ASSERT_FALSE(notices["result"].empty()) << session.errors();
  // Whether SQLite could still open it (a copy is kept) or not (it is moved
  // aside), the damaged file is kept whole and the message names it.
  auto kept = files_named(invoke.data_dir(), "terminal-state.db.damaged-");
  for (const auto& moved : files_named(invoke.data_dir(), "terminal-state.db.recovery-"))
    kept.push_back(moved);
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(read_bytes(invoke.data_dir() + "/" + kept[0]), bytes);
  EXPECT_NE(notices["result"][0].get<std::string>().find(kept[0]), std::string::npos) << notices.dump();
  // The store still answers.
  EXPECT_FALSE(session.call("load_terminal_state", Json::object()).contains("error")) << session.errors();
}

// A file cut in the middle of a write is set aside at start, not at its next
// save, and the page is told so once.
TEST_F(DamagedFiles, AHalfWrittenFileIsSetAsideAtStart) {
  struct Case {
    std::string folder;  // beneath the test's root
    std::string name;
  } cases[] = {{"data", "settings.json"}, {"share/quarrow", "automation-jobs.json"}};
  {
    InvokeSession session = start();
    ASSERT_TRUE(session.call("get_settings", Json::object())["result"].is_object()) << session.errors();
  }
  for (const auto& c : cases) {
    const std::string path = invoke.root() + "/" + c.folder + "/" + c.name;
    ASSERT_TRUE(fs::exists(path)) << path;
    const std::string whole = read_bytes(path);
    write_bytes(path, whole.substr(0, whole.size() / 2));
  }
  InvokeSession session = start();
  const Json notices = session.call("take_startup_notices", Json::object())["result"];
  for (const auto& c : cases) {
    const std::string folder = invoke.root() + "/" + c.folder;
    const auto aside = files_named(folder, c.name + ".unreadable-");
    ASSERT_EQ(aside.size(), 1u) << c.name;
    bool told = false;
    for (const auto& n : notices) told |= n == c.name + " 无法读取，已原样另存为 " + aside[0] + "。";
    EXPECT_TRUE(told) << c.name << ": " << notices.dump();
  }
  EXPECT_EQ(session.call("take_startup_notices", Json::object())["result"], Json::array());
}

}  // namespace
