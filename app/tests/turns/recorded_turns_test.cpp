// A turn records itself, with no page to save it: for the real claude, codex and gemini behind
// quarrow-invoke --session, a reply stored as the page stores a turn's two messages is kept in the
// store while it streams and stored whole at its end, its tab idle with the CLI's session and the
// context boundary; the final event carries exactly what was stored. An interrupted reply is
// followed by its note in the store too. A store that refuses writes (its disk full) is said to
// the pages at once with its reason, the final event claims no record, and once there is room the
// reply is stored whole.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>

#include "chat_core.hpp"
#include "peers/fake_model_rules.hpp"
#include "support/process_state.hpp"
#include "support/programs.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace {

using namespace quarrow_test::peers;
using namespace std::chrono_literals;

// Slow enough that what a loaded machine does between its first line and its
// last (a look at the store, a stop) comes in under half of the rest (7 s).
const Json kSlow = {{"deltas",
                     {"第01行：数据流 ", "第02行：数据流 ", "第03行：数据流 ", "第04行：数据流 ",
                      "第05行：数据流 ", "第06行：数据流 ", "第07行：数据流 ", "第08行：数据流"}},
                    {"delta_interval_ms", 1000}};

Json message(const std::string& id, const std::string& role, const std::string& cli, bool streaming) {
  return {{"id", id},
          {"role", role},
          {"cliId", cli},
          {"timestamp", "2026-01-01T00:00:00.000Z"},
          {"content", ""},
          {"rawContent", ""},
          {"contentFormat", "plain"},
          {"transportKind", nullptr},
          {"blocks", nullptr},
          {"isStreaming", streaming},
          {"durationMs", nullptr},
          {"exitCode", nullptr}};
}

// The workspace, the tab (streaming) and the turn's two messages, as the page stores them before
// it sends the prompt.
void store_as_the_page(ChatCore& core, const std::string& reply_id) {
  const Json workspace = {{"id", "ws"},       {"name", "work"},           {"rootPath", core.home.workspace()},
                          {"branch", "main"}, {"currentWriter", "codex"}, {"activeAgent", "codex"},
                          {"dirtyFiles", 0},  {"failingChecks", 0},       {"lastSnapshot", nullptr}};
  const Json tab = {{"id", "tab-1"},
                    {"title", "work"},
                    {"workspaceId", "ws"},
                    {"selectedCli", core.cli_id},
                    {"planMode", false},
                    {"fastMode", false},
                    {"effortLevel", nullptr},
                    {"modelOverrides", Json::object()},
                    {"permissionOverrides", Json::object()},
                    {"transportSessions", Json::object()},
                    {"draftPrompt", ""},
                    {"status", "streaming"},
                    {"lastActiveAt", "2026-01-01T00:00:00.000Z"}};
  const Json state = {{"workspaces", {workspace}},
                      {"terminalTabs", {tab}},
                      {"activeTerminalTabId", "tab-1"},
                      {"chatSessions", Json::object()}};
  ASSERT_TRUE(core.session->call("save_terminal_state", {{"state", state}}).contains("result"));
  Json user = message("u-" + reply_id, "user", core.cli_id, false);
  user["content"] = user["rawContent"] = "Stream slowly";
  const Json seeds = conversation_seeds("tab-1", "ws", core.home.workspace(),
                                        {user, message(reply_id, "assistant", core.cli_id, true)});
  ASSERT_TRUE(core.session->call("append_chat_messages", seeds).contains("result"));
}

Json stored_messages(ChatCore& core) {
  return core.session->call("load_terminal_session", {{"terminalTabId", "tab-1"}})["result"]["messages"];
}

Json stored_message(ChatCore& core, const std::string& id) {
  for (const auto& m : stored_messages(core))
    if (m["id"] == id) return m;
  return Json();
}

Json stored_tab(ChatCore& core) {
  return core.session->call("load_terminal_state", Json::object())["result"]["terminalTabs"][0];
}

// Waits until the store holds some of the reply as it streams.
bool progress_stored(ChatCore& core, const std::string& id) {
  return quarrow_test::wait_until(
      [&] {
        const Json progress = stored_message(core, id);
        return progress.is_object() && !progress["rawContent"].get<std::string>().empty();
      },
      120s);
}

class RecordedTurns : public testing::TestWithParam<Cli> {};

TEST_P(RecordedTurns, AReplyIsStoredAsItStreamsAndWholeAtItsEnd) {
  REQUIRE_CLI(GetParam());
  START_FAKE(fake, (Json{{"default", kSlow}}));
  ChatCore core(fake, cli_name(GetParam()));
  store_as_the_page(core, "m1");
  core.send("tab-1", "m1", "Stream slowly", {{"workspaceId", "ws"}});

  // While it streams the store holds some of it, still streaming.
  Json progress;
  ASSERT_TRUE(quarrow_test::wait_until(
      [&] {
        progress = stored_message(core, "m1");
        return progress.is_object() && !progress["rawContent"].get<std::string>().empty();
      },
      120s))
      << core.session->errors();
  EXPECT_TRUE(progress["isStreaming"].get<bool>()) << progress.dump();
  EXPECT_EQ(core.streamed_text("m1").rfind(progress["rawContent"].get<std::string>(), 0), 0u)
      << "the stored text is not what streamed: " << progress.dump();

  const Json done = core.final_chunk("m1", 120s);
  ASSERT_TRUE(done.is_object()) << core.session->errors();
  ASSERT_TRUE(done.contains("recorded")) << done.dump();
  const Json stored = stored_message(core, "m1");
  EXPECT_EQ(stored, done["recorded"]["message"]);
  EXPECT_FALSE(stored["isStreaming"].get<bool>());
  EXPECT_EQ(stored["exitCode"], 0);
  EXPECT_EQ(stored["rawContent"], done["finalContent"]);
  EXPECT_NE(stored["rawContent"].get<std::string>().find("第08行：数据流"), std::string::npos)
      << stored.dump();
  for (const auto& b : stored.value("blocks", Json::array()))
    EXPECT_NE(b.value("kind", ""), "status") << "a warning or error in a whole reply: " << stored.dump();
  EXPECT_EQ(done["recorded"]["note"], nullptr);
  EXPECT_EQ(stored_messages(core).size(), 2u);

  const Json tab = stored_tab(core);
  EXPECT_EQ(tab["status"], "idle");
  const Json& session = tab["transportSessions"][core.cli_id];
  EXPECT_EQ(session["threadId"], done["transportSession"]["threadId"]) << tab.dump();
  EXPECT_FALSE(session["threadId"].is_null()) << "the next turn cannot resume: " << tab.dump();
  EXPECT_EQ(tab["contextBoundariesByCli"][core.cli_id], done["recorded"]["boundary"]);
  EXPECT_EQ(tab["contextBoundariesByCli"][core.cli_id]["lastSeenMessageId"], "m1");
}

TEST_P(RecordedTurns, AnInterruptedReplyIsFollowedByItsNoteInTheStore) {
  REQUIRE_CLI(GetParam());
  START_FAKE(fake, (Json{{"default", kSlow}}));
  ChatCore core(fake, cli_name(GetParam()));
  store_as_the_page(core, "m1");
  core.send("tab-1", "m1", "Stream slowly", {{"workspaceId", "ws"}});
  ASSERT_TRUE(core.session->wait_event(
      "stream-chunk",
      [](const Json& p) { return p["messageId"] == "m1" && !p["chunk"].get<std::string>().empty(); }, 120s))
      << core.session->errors();
  const Json stop =
      core.session->call("interrupt_chat_turn", {{"terminalTabId", "tab-1"}, {"messageId", "m1"}});
  ASSERT_TRUE(stop.contains("result")) << stop.dump();

  const Json done = core.final_chunk("m1", 120s);
  ASSERT_TRUE(done.is_object()) << core.session->errors();
  EXPECT_EQ(done["exitCode"], 130);
  const Json messages = stored_messages(core);
  ASSERT_EQ(messages.size(), 3u) << messages.dump();
  EXPECT_EQ(messages[1], done["recorded"]["message"]);
  EXPECT_EQ(messages[2], done["recorded"]["note"]);
  EXPECT_EQ(messages[2]["content"], "用户中断回复");
  EXPECT_EQ(messages[2]["exitCode"], 130);
  EXPECT_EQ(messages[2]["role"], "system");
  EXPECT_EQ(stored_tab(core)["status"], "idle");
}

// An emoji whose UTF-16 halves the model streams in two deltas, with a progress write between
// them: the stored reply holds it whole, as the CLI's completed text does.
TEST_P(RecordedTurns, AnEmojiSplitOverTwoDeltasIsStoredWhole) {
  REQUIRE_CLI(GetParam());
  const Json split = {{"deltas", {"第01行：分开的 {u+d83d}", "{u+de00} 表情"}}, {"delta_interval_ms", 1500}};
  const std::string whole = "第01行：分开的 \xF0\x9F\x98\x80 表情";
  Json script = {{"default", split}};
  if (GetParam() == Cli::gemini) script = {{"rules", {gemini_stream_rule("Stream slowly", split, 1)}}};
  START_FAKE(fake, script);
  ChatCore core(fake, cli_name(GetParam()));
  store_as_the_page(core, "m1");
  core.send("tab-1", "m1", "Stream slowly", {{"workspaceId", "ws"}});
  const Json done = core.final_chunk("m1", 120s);
  ASSERT_TRUE(done.is_object()) << core.session->errors();
  EXPECT_EQ(done["finalContent"], whole) << done.dump();
  const Json stored = stored_message(core, "m1");
  EXPECT_EQ(stored["rawContent"], whole) << stored.dump();
  EXPECT_EQ(stored["content"], whole) << stored.dump();
  for (const auto& b : stored.value("blocks", Json::array()))
    if (b.value("kind", "") == "text") EXPECT_EQ(b["text"], whole) << stored.dump();
}

// The program killed during a tab's first turn: the session its CLI had named is the tab's, so the
// next start finds it.
TEST_P(RecordedTurns, AProgramKilledDuringAFirstTurnLeavesTheSessionTheCliNamed) {
  REQUIRE_CLI(GetParam());
  START_FAKE(fake, (Json{{"default", kSlow}}));
  ChatCore core(fake, cli_name(GetParam()));
  store_as_the_page(core, "m1");
  core.send("tab-1", "m1", "Stream slowly", {{"workspaceId", "ws"}});
  ASSERT_TRUE(progress_stored(core, "m1")) << core.session->errors();
  const pid_t program = core.session->pid();
  for (const pid_t cli : quarrow_test::live_processes_of(program)) ::kill(cli, SIGKILL);
  ASSERT_EQ(::kill(program, SIGKILL), 0);
  core.session->close();

  InvokeSession next(core.invoke.env(), core.home.workspace());
  const Json state = next.call("load_terminal_state", Json::object());
  const Json& session = state["result"]["terminalTabs"][0]["transportSessions"][core.cli_id];
  EXPECT_TRUE(session["threadId"].is_string()) << state.dump();
}

// The core in a mount namespace of its own whose data folder is a small tmpfs (what the folder held
// is copied in first), so the test can fill that disk and make room again.
std::vector<std::string> on_a_small_disk() {
  const std::string unshare = quarrow_test::program_on_path("unshare");
  if (unshare.empty()) return {};
  return {unshare,
          "--user",
          "--map-current-user",
          "--mount",
          "/bin/sh",
          "-c",
          "d=\"$QUARROW_DATA_DIR\"; mkdir -p \"$d\" && s=$(mktemp -d) && cp -a \"$d/.\" \"$s/\" && "
          "mount -t tmpfs -o size=16m,mode=0700 tmpfs \"$d\" && cp -a \"$s/.\" \"$d/\" && rm -rf \"$s\" && "
          "exec \"$0\" \"$@\""};
}

// Fills the disk the core's data folder is on, as the core sees it; false when nothing refused.
bool fill_disk(pid_t core, const std::string& data_dir, const std::string& filler) {
  const std::string path = "/proc/" + std::to_string(core) + "/root" + data_dir + "/" + filler;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string block(1 << 16, 'f');
  bool full = false;
  for (int i = 0; i < 1 << 12 && !full; ++i)
    full = ::write(fd, block.data(), block.size()) < 0 && errno == ENOSPC;
  // What is left below a block goes too, so no page of the store fits.
  while (full && ::write(fd, block.data(), 512) > 0) {
  }
  ::close(fd);
  return full;
}

TEST(RefusedRecords, AFullDiskIsSaidAtOnceAndTheReplyIsStoredWholeOnceThereIsRoom) {
  REQUIRE_CLI(Cli::codex);
  const auto wrapper = on_a_small_disk();
  if (wrapper.empty()) GTEST_SKIP() << "no unshare here";
  {
    quarrow_test::TempDir probe("quarrow-mount-probe");
    auto tried = quarrow_test::run_child({wrapper[0], "--user", "--map-current-user", "--mount", "/bin/sh",
                                          "-c", "mount -t tmpfs tmpfs \"$0\"", probe.path()},
                                         {}, probe.path());
    if (tried.exit_code != 0) GTEST_SKIP() << "no mount namespace here: " << tried.err;
  }
  // Lines long enough that each progress write needs new pages of the store.
  Json deltas = Json::array();
  for (int i = 1; i <= 8; ++i) {
    std::string line = "第0" + std::to_string(i) + "行：";
    for (int k = 0; k < 2000; ++k) line += "数据流";
    deltas.push_back(line + "\n");
  }
  const Json quick = {{"match", {{"body_contains", "Say it quickly"}, {"stream", true}}},
                      {"reply", {{"text", "quick reply"}}}};
  START_FAKE(fake,
             (Json{{"rules", {quick}}, {"default", {{"deltas", deltas}, {"delta_interval_ms", 1000}}}}));
  ChatCore core(fake, "codex", {.wrapper = wrapper});
  store_as_the_page(core, "m1");
  core.send("tab-1", "m1", "Stream slowly", {{"workspaceId", "ws"}});
  ASSERT_TRUE(progress_stored(core, "m1")) << core.session->errors();

  const std::string data_dir = core.invoke.data_dir();
  ASSERT_TRUE(fill_disk(core.session->pid(), data_dir, "filler"));
  const auto refused = core.session->wait_event(
      "reply-record-changed", [](const Json& p) { return p["messageId"] == "m1" && p["error"].is_string(); },
      120s);
  ASSERT_TRUE(refused) << core.session->errors();
  EXPECT_NE(core.session->lines()[*refused]["payload"]["error"].get<std::string>().find("full"),
            std::string::npos)
      << core.session->lines()[*refused].dump();
  const Json done = core.final_chunk("m1", 120s);
  ASSERT_TRUE(done.is_object()) << core.session->errors();
  EXPECT_FALSE(done.contains("recorded")) << "an end the store refused is claimed as recorded";
  EXPECT_NE(done["finalContent"].get<std::string>().find("第08行"), std::string::npos);

  // Room again: the next turn's writes take the refused end along.
  std::filesystem::remove("/proc/" + std::to_string(core.session->pid()) + "/root" + data_dir + "/filler");
  core.send("tab-2", "m2", "Say it quickly", {{"workspaceId", "ws"}});
  ASSERT_TRUE(core.final_chunk("m2", 120s).is_object()) << core.session->errors();
  EXPECT_TRUE(core.session->wait_event(
      "reply-record-changed", [](const Json& p) { return p["messageId"] == "m1" && p["error"].is_null(); },
      120s));
  const Json stored = stored_message(core, "m1");
  EXPECT_FALSE(stored["isStreaming"].get<bool>()) << stored.dump();
  EXPECT_EQ(stored["rawContent"], done["finalContent"]);
  EXPECT_EQ(stored_tab(core)["status"], "idle");
}

INSTANTIATE_TEST_SUITE_P(Clis, RecordedTurns, testing::Values(Cli::claude, Cli::codex, Cli::gemini),
                         [](const auto& info) { return std::string(cli_name(info.param)); });

}  // namespace
