// Codex turns whose commands print megabytes, recorded as the page records a
// turn (the messages appended, a stream save, the end finalised): what the
// store keeps and what the page's first load answers stay bounded however
// many such turns a tab holds. The real codex behind quarrow-invoke --session.

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <string>

#include "codex_core.hpp"
#include "support/stored_records_json.hpp"

namespace {

using namespace quarrow_test::peers;
using namespace std::chrono_literals;

// Drives fifty turns through one tab of one codex session and measures what they leave behind. The
// model's replies are listed before the session starts, in the order the turns ask for them. Each
// turn appends its messages, sends the prompt, takes the blocks from the final chunk and writes
// them back under the same message id. After the last turn the two load answers are checked, then
// the session closes and the database is weighed from outside.
constexpr int kTurns = 50;
// Fifty turns print 250,000,000 bytes in all, well past the 104,857,600 the store may reach, so a
// store that kept whole outputs would fail.
constexpr std::size_t kPrinted = 5 * 1000 * 1000;

// A path that stat cannot read counts as 0 bytes, so the sum at the end still works when no -wal
// file is left beside the database.
long long file_size(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

TEST(CodexToolOutputStore, FiftyTurnsOfFiveMegabytesOfOutputKeepTheStoreAndTheFirstLoadSmall) {
  REQUIRE_CLI(Cli::codex);
  Json replies = Json::array();
  for (int i = 0; i < kTurns; ++i) {
    // 5 MB of numbered lines, so the kept start and end can be told apart.
    const std::string print =
        "seq 1 " + std::to_string(kPrinted / 8) + " | sed 's/^/line-/' | head -c " + std::to_string(kPrinted);
    // Each turn takes two replies: this call makes codex run the command, and the text after it
    // answers the request that follows. The seq above runs to 625,000, about 7.4 MB of lines, so
    // head cuts at exactly 5,000,000 bytes.
    replies.push_back({{"tool_calls", {{{"name", "exec_command"}, {"arguments", {{"cmd", print}}}}}},
                       {"usage", {{"input", 10}, {"output", 2}}}});
    replies.push_back(text_reply("Printed " + std::to_string(i) + "."));
  }
  START_FAKE(fake, (Json{{"openai", replies}}));
  CodexCore core(fake);
  auto& session = *core.session;
  const std::string tab = "tab-1";
  const Json state = {{"workspaces",
                       {{{"id", "w1"},
                         {"name", "work"},
                         {"rootPath", core.home.workspace()},
                         {"branch", "main"},
                         {"currentWriter", "codex"},
                         {"activeAgent", "codex"},
                         {"dirtyFiles", 0},
                         {"failingChecks", 0},
                         {"lastSnapshot", nullptr}}}},
                      {"terminalTabs", {quarrow_test::stored_tab_json(tab, "Build")}},
                      {"activeTerminalTabId", tab},
                      {"chatSessions", Json::object()}};
  ASSERT_FALSE(session.call("save_terminal_state", {{"state", state}}).contains("error"));

  for (int i = 0; i < kTurns; ++i) {
    SCOPED_TRACE(i);
    const std::string user = "u" + std::to_string(i);
    const std::string reply = "a" + std::to_string(i);
    // The assistant message is stored empty and still streaming; its id ties together the prompt,
    // the final chunk and both saves below.
    const Json seed = quarrow_test::stored_seed_json(tab, {{{"id", user},
                                                            {"role", "user"},
                                                            {"timestamp", "2026-12-15T10:00:00.000Z"},
                                                            {"content", "Print it"},
                                                            {"isStreaming", false}},
                                                           {{"id", reply},
                                                            {"role", "assistant"},
                                                            {"cliId", "codex"},
                                                            {"timestamp", "2026-12-15T10:00:01.000Z"},
                                                            {"content", ""},
                                                            {"isStreaming", true}}});
    ASSERT_FALSE(session.call("append_chat_messages", {{"request", {{"seeds", {seed}}}}}).contains("error"));
    core.send(tab, reply, "Print it");
    const Json done = core.final_chunk(reply, 180s);
    ASSERT_TRUE(done.is_object()) << session.errors();
    const auto commands = blocks_of_kind(done, "command");
    ASSERT_EQ(commands.size(), 1u) << done.dump().substr(0, 2000);
    const std::string output = commands[0].value("output", "");
    // What the turn sends of the output is its start and end, with the line between.
    EXPECT_LE(output.size(), 64u * 1024);
    // The first lines show that the start was kept; the Chinese words sought next say that bytes
    // were not saved, which shows that the output was cut.
    EXPECT_TRUE(output.starts_with("line-1\nline-2\n")) << output.substr(0, 100);
    EXPECT_NE(output.find("字节没有保存"), std::string::npos);
    // The page's saves: its last stream save with the blocks, then the end.
    const Json blocks = done.value("blocks", Json::array());
    ASSERT_FALSE(session
                     .call("update_chat_message_stream", {{"request",
                                                           {{"terminalTabId", tab},
                                                            {"messageId", reply},
                                                            {"rawContent", done.value("finalContent", "")},
                                                            {"content", done.value("finalContent", "")},
                                                            {"blocks", blocks},
                                                            {"updatedAt", "2026-12-15T10:00:02.000Z"}}}})
                     .contains("error"));
    // The end repeats the content and blocks of the stream save and adds the exit code, so each
    // turn's output is handed to the store twice and the size limit below covers both writes.
    ASSERT_FALSE(session
                     .call("finalize_chat_message", {{"request",
                                                      {{"terminalTabId", tab},
                                                       {"messageId", reply},
                                                       {"rawContent", done.value("finalContent", "")},
                                                       {"content", done.value("finalContent", "")},
                                                       {"blocks", blocks},
                                                       {"exitCode", 0},
                                                       {"updatedAt", "2026-12-15T10:00:03.000Z"}}}})
                     .contains("error"));
  }

  // Sixty messages are the newest 30 turns. At no more than 64 KiB of output each, that is under 2
  // MiB before JSON escaping, well inside the 8 MiB limit.
  const Json first = session.call("load_terminal_state", {{"activeTabNewestMessages", 60}});
  ASSERT_TRUE(first.contains("result")) << first.dump().substr(0, 500);
  const std::size_t first_bytes = first["result"].dump().size();
  EXPECT_LT(first_bytes, 8u << 20);
  EXPECT_EQ(first["result"]["chatSessions"][tab]["messages"].size(), 60u);
  // The full load must still return both messages of every turn, 100 in all, so the bound on the
  // first load is not met by losing messages.
  const Json whole = session.call("load_terminal_session", {{"terminalTabId", tab}});
  EXPECT_EQ(whole["result"]["messages"].size(), 2u * kTurns);
  // Closed before the database is opened here, since a truncating checkpoint cannot finish while
  // another connection is reading or writing.
  session.close();

  // What the store holds once its log is folded into the file.
  const std::string db = core.invoke.data_dir() + "/terminal-state.db";
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(raw, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(raw);
  const long long stored = file_size(db) + file_size(db + "-wal");
  EXPECT_LT(stored, 100ll << 20);
  std::printf("store %lld bytes, first load %zu bytes after %d turns of %zu printed bytes\n", stored,
              first_bytes, kTurns, kPrinted);
}

}  // namespace
