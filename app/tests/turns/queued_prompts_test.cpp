// A prompt queued behind a tab's turn, for the real claude, codex and gemini behind
// quarrow-invoke --session with no page open: it runs when the turn ends, carrying that turn
// as its newest recent turn; a quit starts none and keeps it queued; closing the tab stops its
// turn, keeps the prompt for an undo and runs nothing until the tab is back; closed while its
// turn waits at an approval card, the card ends with the turn and nothing it asked for runs.

#include <gtest/gtest.h>

#include <filesystem>

#include "chat_core.hpp"
#include "codex_core.hpp"
#include "support/programs.hpp"
#include "support/time_bound.hpp"
#include "support/wait.hpp"

namespace {

using namespace quarrow_test::peers;
using namespace std::chrono_literals;

Json tab_record(const std::string& id, const std::string& cli) {
  return {{"id", id},
          {"title", id},
          {"workspaceId", "ws-1"},
          {"selectedCli", cli},
          {"planMode", false},
          {"fastMode", false},
          {"modelOverrides", Json::object()},
          {"permissionOverrides", Json::object()},
          {"transportSessions", Json::object()},
          {"contextBoundariesByCli", Json::object()},
          {"draftPrompt", ""},
          {"draftAttachments", Json::array()},
          {"status", "idle"},
          {"lastActiveAt", "2026-01-01T00:00:00.000Z"}};
}

// The page state a page saves: one workspace at `root` and the given tabs.
Json page_state(const std::string& root, const std::string& cli, const std::vector<std::string>& tabs) {
  Json state = {{"workspaces",
                 {{{"id", "ws-1"},
                   {"name", "work"},
                   {"rootPath", root},
                   {"locationKind", "local"},
                   {"branch", "main"},
                   {"currentWriter", cli},
                   {"activeAgent", cli},
                   {"dirtyFiles", 0},
                   {"failingChecks", 0}}}},
                {"terminalTabs", Json::array()},
                {"activeTerminalTabId", tabs.empty() ? Json() : Json(tabs.front())},
                {"chatSessions", Json::object()}};
  for (const auto& t : tabs) state["terminalTabs"].push_back(tab_record(t, cli));
  return state;
}

Json queued(const std::string& tab, const std::string& cli, const std::string& text) {
  return {{"id", "q-" + tab}, {"terminalTabId", tab},
          {"text", text},     {"attachments", Json::array()},
          {"cliId", cli},     {"queuedAt", "2026-01-01T00:00:00.000Z"},
          {"content", text},  {"prompt", text}};
}

Json message(const std::string& id, const std::string& role, const std::string& content, bool streaming) {
  return {{"id", id},
          {"role", role},
          {"cliId", Json()},
          {"timestamp", "2026-01-01T00:00:00.000Z"},
          {"content", content},
          {"attachments", Json::array()},
          {"isStreaming", streaming}};
}

// Sends the prompt as a page does: its two messages stored first, the reply streaming into `id`.
void page_send(ChatCore& core, const std::string& tab, const std::string& id, const std::string& prompt) {
  const Json session = {{"id", "session-" + tab},
                        {"terminalTabId", tab},
                        {"workspaceId", "ws-1"},
                        {"projectRoot", core.home.workspace()},
                        {"projectName", "work"},
                        {"messages", Json::array()},
                        {"compactedSummaries", Json::array()},
                        {"createdAt", "2026-01-01T00:00:00.000Z"},
                        {"updatedAt", "2026-01-01T00:00:00.000Z"}};
  const Json seeded = core.session->call(
      "append_chat_messages",
      {{"request",
        {{"seeds",
          {{{"terminalTabId", tab},
            {"session", session},
            {"messages",
             {message("u-" + id, "user", prompt, false), message(id, "assistant", "", true)}}}}}}}});
  ASSERT_TRUE(seeded.contains("result")) << seeded.dump();
  core.send(tab, id, prompt, {{"workspaceId", "ws-1"}});
}

const Json kSlow = {{"deltas", {"slowly ", "answering ", "FirstAnswerMarker"}}, {"delta_interval_ms", 500}};

Json script(const std::string& marker) {
  return {{"default", kSlow},
          {"rules", {{{"match", {{"body_contains", marker}}}, {"reply", {{"text", "第二轮答复"}}}}}}};
}

// The stored conversation of the tab, as a page loads it.
Json stored_messages(ChatCore& core, const std::string& tab) {
  const Json loaded = core.session->call("load_terminal_session", {{"terminalTabId", tab}});
  return loaded["result"].is_object() ? loaded["result"]["messages"] : Json::array();
}

// How many of the fake server's model requests hold every one of `markers`.
std::size_t requests_holding(const FakeModels& fake, const std::vector<std::string>& markers) {
  std::size_t n = 0;
  for (const auto& r : fake.requests()) {
    const std::string body = r.dump();
    if (std::all_of(markers.begin(), markers.end(),
                    [&](const std::string& m) { return body.find(m) != std::string::npos; }))
      ++n;
  }
  return n;
}

// A page's state of `tabs` saved, "First question" sent to tab-1 as a page sends it, and
// "Queued-after" queued behind it once it streams.
void turn_with_a_queued_prompt(ChatCore& core, const std::vector<std::string>& tabs) {
  const Json saved = core.session->call("save_terminal_state",
                                        {{"state", page_state(core.home.workspace(), core.cli_id, tabs)}});
  ASSERT_TRUE(saved.contains("result")) << saved.dump() << core.session->errors();
  page_send(core, "tab-1", "m1", "First question");
  ASSERT_TRUE(core.session->wait_event(
      "stream-chunk",
      [](const Json& p) { return p["messageId"] == "m1" && !p["chunk"].get<std::string>().empty(); }, 120s))
      << core.session->errors();
  const Json queue =
      core.session->call("queue_chat_message", {{"request", queued("tab-1", core.cli_id, "Queued-after")}});
  ASSERT_TRUE(queue.contains("result")) << queue.dump();
}

class QueuedPrompts : public testing::TestWithParam<Cli> {};

TEST_P(QueuedPrompts, RunsWhenItsTurnEndsWithNoPageOpen) {
  REQUIRE_CLI(GetParam());
  const std::string cli = cli_name(GetParam());
  START_FAKE(fake, script("Queued-after"));
  ChatCore core(fake, cli);
  turn_with_a_queued_prompt(core, {"tab-1"});
  EXPECT_TRUE(core.final_chunk("m1").is_object()) << core.session->errors();

  // The queued prompt's own reply streams under a message the native side made.
  auto second = core.session->wait_event(
      "stream-chunk", [](const Json& p) { return p["messageId"] != "m1" && p["done"] == true; }, 120s);
  ASSERT_TRUE(second) << core.session->errors();
  const Json done = core.session->lines()[*second]["payload"];
  EXPECT_NE(done.value("finalContent", "").find("第二轮答复"), std::string::npos) << done.dump();
  EXPECT_EQ(core.session->call("load_queued_chat_messages", Json::object())["result"], Json::array());

  // Stored as a page's send stores it: the prompt, then its finished reply; it goes on with the
  // conversation of the turn it waited behind.
  const Json messages = stored_messages(core, "tab-1");
  ASSERT_EQ(messages.size(), 4u) << messages.dump();
  const Json& user = messages[messages.size() - 2];
  const Json& reply = messages[messages.size() - 1];
  EXPECT_EQ(user["role"], "user");
  EXPECT_EQ(user["content"], "Queued-after");
  EXPECT_EQ(reply["role"], "assistant");
  EXPECT_EQ(reply["id"], done["messageId"]);
  EXPECT_EQ(reply["isStreaming"], false);
  EXPECT_GT(requests_holding(fake, {"Queued-after", "FirstAnswerMarker"}), 0u)
      << "the queued turn did not go on with the turn it waited behind";
}

TEST_P(QueuedPrompts, AQuitStartsNoneAndKeepsItQueued) {
  REQUIRE_CLI(GetParam());
  const std::string cli = cli_name(GetParam());
  START_FAKE(fake, script("Queued-after"));
  {
    ChatCore core(fake, cli);
    turn_with_a_queued_prompt(core, {"tab-1"});
    core.session->close();  // the core quits with the turn running
    EXPECT_EQ(requests_holding(fake, {"Queued-after"}), 0u) << "the quitting core started the queued prompt";
    const Json left = Json::parse(core.invoke.call("load_queued_chat_messages", "{}").out);
    ASSERT_EQ(left.size(), 1u) << left.dump();
    EXPECT_EQ(left[0]["text"], "Queued-after");
  }
}

TEST_P(QueuedPrompts, AClosedTabKeepsItsPromptUntilItIsBack) {
  REQUIRE_CLI(GetParam());
  const std::string cli = cli_name(GetParam());
  START_FAKE(fake, script("Queued-after"));
  ChatCore core(fake, cli);
  const std::string root = core.home.workspace();
  // Closed while its turn runs: the turn stops as Stop stops it, and nothing runs in a tab no
  // page shows.
  turn_with_a_queued_prompt(core, {"tab-1", "tab-2"});
  ASSERT_TRUE(core.session->call("save_terminal_state", {{"state", page_state(root, cli, {"tab-2"})}})
                  .contains("result"));
  const Json stopped = core.final_chunk("m1");
  ASSERT_TRUE(stopped.is_object()) << core.session->errors();
  EXPECT_EQ(stopped["interruptedByUser"], true) << stopped.dump();
  EXPECT_EQ(stopped["exitCode"], 130) << stopped.dump();
  const Json kept = core.session->call("load_queued_chat_messages", Json::object())["result"];
  ASSERT_EQ(kept.size(), 1u) << kept.dump();
  EXPECT_EQ(requests_holding(fake, {"Queued-after"}), 0u);

  // The undo brings the tab back with its stopped reply and its prompt, which runs as the turn's
  // end would have run it.
  ASSERT_TRUE(
      core.session->call("save_terminal_state", {{"state", page_state(root, cli, {"tab-1", "tab-2"})}})
          .contains("result"));
  const Json back = stored_messages(core, "tab-1");
  ASSERT_GE(back.size(), 2u) << back.dump();
  EXPECT_EQ(back[1]["id"], "m1");
  EXPECT_EQ(back[1]["isStreaming"], false);
  EXPECT_EQ(back[1]["exitCode"], 130) << back.dump();
  EXPECT_TRUE(fake.wait_for_requests(
      [](const std::vector<Json>& rs) {
        for (const auto& r : rs)
          if (r.dump().find("Queued-after") != std::string::npos) return true;
        return false;
      },
      120s));
}

struct CardCase {
  Cli cli;
  const char* provider;
  Json call;
  Json extra;  // what the turn needs to ask rather than run
};

class ClosedTabCards : public testing::TestWithParam<CardCase> {};

// Whether every process of the home but the core itself has ended: the CLI and what it started.
bool only_the_core_is_left(const std::string& home) {
  return quarrow_test::wait_until(
      [&] {
        for (const pid_t pid : processes_of_home(home))
          if (quarrow_test::read_file("/proc/" + std::to_string(pid) + "/comm") != "quarrow-invoke\n")
            return false;
        return true;
      },
      quarrow_test::kVerdictWait);
}

TEST_P(ClosedTabCards, ClosingATabAtAnApprovalCardEndsTheTurnAndRunsNothing) {
  const auto& c = GetParam();
  REQUIRE_CLI(c.cli);
  const std::string cli = cli_name(c.cli);
  START_FAKE(fake, (Json{{c.provider, {{{"tool_call", c.call}}, {{"text", "Written."}}}}}));
  ChatCore core(fake, cli);
  const std::string root = core.home.workspace();
  ASSERT_TRUE(
      core.session->call("save_terminal_state", {{"state", page_state(root, cli, {"tab-1", "tab-2"})}})
          .contains("result"));
  Json extra = c.extra;
  extra["workspaceId"] = "ws-1";
  core.send("tab-1", "m1", "Write made.txt", extra);
  const std::string asked = core.pending_request("m1");
  ASSERT_FALSE(asked.empty()) << core.session->errors();

  ASSERT_TRUE(core.session->call("save_terminal_state", {{"state", page_state(root, cli, {"tab-2"})}})
                  .contains("result"));
  const Json stopped = core.final_chunk("m1");
  ASSERT_TRUE(stopped.is_object()) << core.session->errors();
  EXPECT_EQ(stopped["interruptedByUser"], true) << stopped.dump();
  // The card every page shows is no longer waiting, and an answer that comes late runs nothing.
  const auto cards = blocks_of_kind(stopped, "approvalRequest");
  ASSERT_EQ(cards.size(), 1u) << stopped.dump();
  EXPECT_EQ(cards[0]["state"], "denied");
  EXPECT_EQ(core.answer_approval(asked, "allowOnce")["result"], (Json{{"applied", false}}));
  EXPECT_TRUE(only_the_core_is_left(core.home.home()));
  EXPECT_FALSE(std::filesystem::exists(root + "/made.txt"));
}

const Json kBashCall = {
    {"name", "Bash"},
    {"arguments", {{"command", "echo approved > made.txt"}, {"description", "Write made.txt"}}}};

INSTANTIATE_TEST_SUITE_P(
    Clis, ClosedTabCards,
    testing::Values(CardCase{Cli::claude, "anthropic", kBashCall, {{"permissionOverride", "default"}}},
                    CardCase{Cli::codex, "openai", kExecCall, Json::object()}),
    [](const auto& info) { return cli_name(info.param.cli); });

// A prompt the native side cannot run as a page would (an orchestrated one) stays queued, and every
// page is told why.
TEST(QueuedPromptsRefused, AnOrchestratedPromptStaysQueuedWithItsReason) {
  REQUIRE_CLI(Cli::claude);
  START_FAKE(fake, script("Queued-after"));
  ChatCore core(fake, "claude");
  turn_with_a_queued_prompt(core, {"tab-1"});
  ASSERT_TRUE(
      core.session->call("clear_queued_chat_message", {{"terminalTabId", "tab-1"}}).contains("result"));
  ASSERT_TRUE(core.session->call("queue_chat_message", {{"request", queued("tab-1", "auto", "Queued-after")}})
                  .contains("result"));
  EXPECT_TRUE(core.final_chunk("m1").is_object()) << core.session->errors();
  auto told = core.session->wait_event(
      "chat-queue-changed", [](const Json& p) { return p.value("refusal", Json()).is_string(); }, 60s);
  ASSERT_TRUE(told) << core.session->errors();
  const Json change = core.session->lines()[*told]["payload"];
  EXPECT_NE(change["refusal"].get<std::string>().find("自动编排"), std::string::npos) << change.dump();
  EXPECT_EQ(change["queued"]["text"], "Queued-after");
  const Json kept = core.session->call("load_queued_chat_messages", Json::object())["result"];
  ASSERT_EQ(kept.size(), 1u) << kept.dump();
  EXPECT_EQ(requests_holding(fake, {"Queued-after"}), 0u);
}

INSTANTIATE_TEST_SUITE_P(Clis, QueuedPrompts, testing::Values(Cli::claude, Cli::codex, Cli::gemini),
                         [](const auto& info) { return std::string(cli_name(info.param)); });

}  // namespace
