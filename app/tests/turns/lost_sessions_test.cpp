// A tab's CLI session that its CLI can no longer resume (its file deleted or
// damaged, or deleted from the session view): the next turn of the tab runs
// in a new session that carries the recent turns and says so, and the turn
// after it resumes the new session. Each CLI is the real one, in an offline
// HOME, against the loopback fake model server.

#include <gtest/gtest.h>

#include <filesystem>

#include "chat_core.hpp"
#include "support/time_bound.hpp"

namespace {

using namespace quarrow_test::peers;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

enum class Loss { Deleted, Damaged, DeletedInSessionView };

struct LostCase {
  const char* cli_id;
  Cli cli;
  const char* name;  // as the notice names the CLI
  Loss loss;
};

std::string case_name(const testing::TestParamInfo<LostCase>& info) {
  const char* loss = info.param.loss == Loss::Deleted   ? "Deleted"
                     : info.param.loss == Loss::Damaged ? "Damaged"
                                                        : "DeletedInSessionView";
  return std::string(info.param.name) + loss;
}

// The CLI's own file of the session: each CLI names it with the id or its
// first eight characters.
std::optional<fs::path> session_file(const std::string& home, const std::string& id) {
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(home, ec))
    if (e.is_regular_file() && e.path().filename().string().find(id.substr(0, 8)) != std::string::npos)
      return e.path();
  return std::nullopt;
}

// Streamed requests that hold the marker get the reply (with usage, which the
// session view lists a Claude session by); a later request holds the earlier
// prompts too, so the later markers come first.
Json marker_rules(const std::vector<std::pair<std::string, std::string>>& replies) {
  Json rules = Json::array();
  for (auto it = replies.rbegin(); it != replies.rend(); ++it)
    rules.push_back({{"match", {{"body_contains", it->first}, {"stream", true}}},
                     {"reply", {{"text", it->second}, {"usage", {{"input", 12}, {"output", 7}}}}}});
  return {{"rules", rules}};
}

// The tab's record of the first turn, as the page sends it with the next.
Json first_turn(const char* cli_id) {
  return {{{"cliId", cli_id},
           {"userPrompt", "CASE-FIRST remember pelican"},
           {"assistantReply", "Pelican noted."},
           {"timestamp", "2026-01-01T00:00:00Z"}}};
}

// Whether a model request of the prompt with `marker` carried the first turn.
bool carried_first_turn(const FakeModels& fake, const std::string& marker) {
  for (const auto& r : fake.requests())
    if (r.value("kind", "") == "model" && r["body"].dump().find(marker) != std::string::npos &&
        r["body"].dump().find("User: CASE-FIRST remember pelican\\nAssistant: Pelican noted.") !=
            std::string::npos)
      return true;
  return false;
}

class LostSessions : public testing::TestWithParam<LostCase> {};

TEST_P(LostSessions, TheNextTurnStartsAfreshWithTheRecentTurnsAndSaysSo) {
  const LostCase& c = GetParam();
  REQUIRE_CLI(c.cli);
  START_FAKE(fake, marker_rules({{"CASE-FIRST", "Pelican noted."},
                                 {"CASE-SECOND", "Second answer."},
                                 {"CASE-THIRD", "Third answer."}}));
  ChatCore core(fake, c.cli_id, {.process_timeout_ms = 120000});
  if (c.loss == Loss::DeletedInSessionView) {
    // The session view lists the sessions of a stored workspace.
    const Json saved = core.session->call("save_terminal_state", {{"state",
                                                                   {{"workspaces",
                                                                     {{{"id", "w"},
                                                                       {"name", "work"},
                                                                       {"rootPath", core.home.workspace()},
                                                                       {"branch", "main"},
                                                                       {"currentWriter", c.cli_id},
                                                                       {"activeAgent", c.cli_id},
                                                                       {"dirtyFiles", 0},
                                                                       {"failingChecks", 0},
                                                                       {"lastSnapshot", nullptr}}}},
                                                                    {"terminalTabs", Json::array()},
                                                                    {"activeTerminalTabId", nullptr},
                                                                    {"chatSessions", Json::object()}}}});
    ASSERT_FALSE(saved.contains("error")) << saved.dump();
  }

  core.send("tab-1", "m1", "CASE-FIRST remember pelican");
  const Json first = core.final_chunk("m1", 180s);
  ASSERT_TRUE(first.is_object()) << core.session->errors();
  ASSERT_EQ(first["exitCode"], 0) << first.dump();
  const std::string lost_id = first["transportSession"]["threadId"];
  const auto file = session_file(core.home.home(), lost_id);
  ASSERT_TRUE(file) << "no session file of " << lost_id;
  switch (c.loss) {
    case Loss::Deleted:
      fs::remove(*file);
      break;
    case Loss::Damaged:
      quarrow_test::write_file(file->string(), "{\"type\":\"damaged\n\x01garbage\n");
      break;
    case Loss::DeletedInSessionView: {
      const Json deleted =
          core.session->call("delete_workspace_sessions", {{"workspaceId", "w"}, {"sessionIds", {lost_id}}});
      ASSERT_EQ(deleted.value("result", Json())["results"][0]["ok"], true) << deleted.dump();
      ASSERT_FALSE(fs::exists(*file));
      break;
    }
  }

  core.send("tab-1", "m2", "CASE-SECOND what did I say?",
            {{"transportSession", first["transportSession"]}, {"recentTurns", first_turn(c.cli_id)}});
  const Json second = core.final_chunk("m2", 180s);
  ASSERT_TRUE(second.is_object()) << core.session->errors();
  EXPECT_EQ(second["exitCode"], 0) << second.dump();
  EXPECT_EQ(second["finalContent"], "Second answer.") << second.dump();
  const auto notices = blocks_of_kind(second, "status");
  ASSERT_EQ(notices.size(), 1u) << second.dump();
  EXPECT_EQ(notices[0]["level"], "warning");
  EXPECT_TRUE(notices[0]["text"].get<std::string>().starts_with(std::string(c.name) +
                                                                " 无法恢复这个对话之前的会话（"))
      << notices[0].dump();
  const std::string fresh_id = second["transportSession"]["threadId"];
  EXPECT_NE(fresh_id, lost_id);
  // The new session's first request carries the recent turns.
  const bool carried = carried_first_turn(fake, "CASE-SECOND");
  EXPECT_TRUE(carried) << "no request of the new session held the recent turns";

  // The tab goes on in the new session.
  core.send("tab-1", "m3", "CASE-THIRD and now?", {{"transportSession", second["transportSession"]}});
  const Json third = core.final_chunk("m3", 180s);
  ASSERT_TRUE(third.is_object()) << core.session->errors();
  EXPECT_TRUE(only_the_reply(third, "Third answer."));
  EXPECT_EQ(third["transportSession"]["threadId"], fresh_id);
}

INSTANTIATE_TEST_SUITE_P(
    EachCli, LostSessions,
    testing::Values(LostCase{"codex", Cli::codex, "Codex", Loss::Deleted},
                    LostCase{"codex", Cli::codex, "Codex", Loss::Damaged},
                    LostCase{"codex", Cli::codex, "Codex", Loss::DeletedInSessionView},
                    LostCase{"claude", Cli::claude, "Claude", Loss::Deleted},
                    LostCase{"claude", Cli::claude, "Claude", Loss::Damaged},
                    LostCase{"claude", Cli::claude, "Claude", Loss::DeletedInSessionView},
                    LostCase{"gemini", Cli::gemini, "Gemini", Loss::Deleted},
                    LostCase{"gemini", Cli::gemini, "Gemini", Loss::Damaged},
                    LostCase{"gemini", Cli::gemini, "Gemini", Loss::DeletedInSessionView}),
    case_name);

// A tab whose CLI died before it named a session (so none was saved) is stored as its page left
// it: an earlier reply of the CLI and no session of it. The next turn starts a new session with
// the stored turns and says so; an earlier reply of another CLI, or of a session the user restarted
// since, is no lost session of this one.
struct UnsavedCase {
  const char* cli_id;
  Cli cli;
  const char* name;
  const char* earlier_cli;  // the CLI of the stored earlier reply
  bool restarted = false;   // the user restarted the CLI's session after it
};

Json stored_message(const std::string& id, const std::string& role, const std::string& cli,
                    const std::string& text, bool streaming) {
  return {{"id", id},
          {"role", role},
          {"cliId", cli},
          {"timestamp", "2026-01-01T00:00:00.000Z"},
          {"content", text},
          {"rawContent", text},
          {"contentFormat", "plain"},
          {"transportKind", nullptr},
          {"blocks", nullptr},
          {"isStreaming", streaming},
          {"durationMs", nullptr},
          {"exitCode", streaming ? Json() : Json(137)}};
}

class UnsavedSessions : public testing::TestWithParam<UnsavedCase> {};

TEST_P(UnsavedSessions, TheNextTurnCarriesTheStoredTurnsAndSaysSo) {
  const UnsavedCase& c = GetParam();
  REQUIRE_CLI(c.cli);
  START_FAKE(fake, marker_rules({{"CASE-SECOND", "Second answer."}, {"CASE-THIRD", "Third answer."}}));
  ChatCore core(fake, c.cli_id, {.process_timeout_ms = 120000});
  Json messages = {stored_message("u1", "user", c.earlier_cli, "CASE-FIRST remember pelican", false),
                   stored_message("m1", "assistant", c.earlier_cli, "Pelican noted.", false)};
  if (c.restarted) {
    Json note = stored_message("n1", "system", c.cli_id, "Codex session restarted for this tab.", false);
    note["exitCode"] = nullptr;
    messages.push_back(note);
  }
  messages.push_back(stored_message("u2", "user", c.cli_id, "CASE-SECOND what did I say?", false));
  messages.push_back(stored_message("m2", "assistant", c.cli_id, "", true));
  const Json seeded = core.session->call("append_chat_messages",
                                         conversation_seeds("tab-1", "", core.home.workspace(), messages));
  ASSERT_TRUE(seeded.contains("result")) << seeded.dump();

  core.send("tab-1", "m2", "CASE-SECOND what did I say?");
  const Json second = core.final_chunk("m2", 180s);
  ASSERT_TRUE(second.is_object()) << core.session->errors();
  EXPECT_EQ(second["exitCode"], 0) << second.dump();
  EXPECT_EQ(second["finalContent"], "Second answer.") << second.dump();
  const bool carried = carried_first_turn(fake, "CASE-SECOND");
  const auto notices = blocks_of_kind(second, "status");
  if (std::string(c.earlier_cli) != c.cli_id || c.restarted) {
    EXPECT_FALSE(carried) << "a reply of another CLI or of a restarted session was taken for a lost session";
    EXPECT_TRUE(notices.empty()) << second.dump();
    return;
  }
  EXPECT_TRUE(carried) << "no request of the new session held the stored turns";
  ASSERT_EQ(notices.size(), 1u) << second.dump();
  EXPECT_EQ(notices[0]["level"], "warning");
  EXPECT_TRUE(notices[0]["text"].get<std::string>().starts_with(std::string(c.name) +
                                                                " 无法恢复这个对话之前的会话（"))
      << notices[0].dump();
  ASSERT_TRUE(second["transportSession"]["threadId"].is_string()) << second.dump();

  // The new session is the tab's: the turn after it resumes it, with no notice.
  core.send("tab-1", "m3", "CASE-THIRD and now?", {{"transportSession", second["transportSession"]}});
  const Json third = core.final_chunk("m3", 180s);
  ASSERT_TRUE(third.is_object()) << core.session->errors();
  EXPECT_TRUE(only_the_reply(third, "Third answer."));
  EXPECT_EQ(third["transportSession"]["threadId"], second["transportSession"]["threadId"]);
}

INSTANTIATE_TEST_SUITE_P(EachCli, UnsavedSessions,
                         testing::Values(UnsavedCase{"codex", Cli::codex, "Codex", "codex"},
                                         UnsavedCase{"claude", Cli::claude, "Claude", "claude"},
                                         UnsavedCase{"gemini", Cli::gemini, "Gemini", "gemini"},
                                         UnsavedCase{"codex", Cli::codex, "Codex", "claude"},
                                         UnsavedCase{"codex", Cli::codex, "Codex", "codex", true}),
                         [](const testing::TestParamInfo<UnsavedCase>& info) {
                           const UnsavedCase& c = info.param;
                           return std::string(c.name) + (std::string(c.earlier_cli) != c.cli_id
                                                             ? "AfterAnother"
                                                         : c.restarted ? "AfterARestart"
                                                                       : "");
                         });

// The new session is a turn of its own to stop: a Stop while it runs is
// taken and ends it, though the CLI had already ended the refused one.
class LostSessionStops : public testing::TestWithParam<LostCase> {};

TEST_P(LostSessionStops, AStopReachesTheNewSession) {
  const LostCase& c = GetParam();
  REQUIRE_CLI(c.cli);
  constexpr auto kStall = 120s;
  Json rules = marker_rules({{"CASE-FIRST", "Pelican noted."}});
  rules["rules"].insert(rules["rules"].begin(),
                        Json{{"match", {{"body_contains", "CASE-SECOND"}, {"stream", true}}},
                             {"reply", {{"stall", "after_start"}, {"stall_ms", 120000}}}});
  START_FAKE(fake, rules);
  ChatCore core(fake, c.cli_id, {.process_timeout_ms = 240000});
  core.send("tab-1", "m1", "CASE-FIRST remember pelican");
  const Json first = core.final_chunk("m1", 180s);
  ASSERT_TRUE(first.is_object()) << core.session->errors();
  ASSERT_EQ(first["exitCode"], 0) << first.dump();
  const auto file = session_file(core.home.home(), first["transportSession"]["threadId"]);
  ASSERT_TRUE(file);
  fs::remove(*file);

  core.send("tab-1", "m2", "CASE-SECOND what did I say?",
            {{"transportSession", first["transportSession"]}, {"recentTurns", first_turn(c.cli_id)}});
  ASSERT_TRUE(fake.wait_for_requests(
      [](const std::vector<Json>& requests) {
        for (const auto& r : requests)
          if (r.value("kind", "") == "model" && r["body"].dump().find("CASE-SECOND") != std::string::npos &&
              r["body"].dump().find("User: CASE-FIRST") != std::string::npos)
            return true;
        return false;
      },
      180s))
      << core.session->errors();
  const auto stopped_at = std::chrono::steady_clock::now();
  const Json stop =
      core.session->call("interrupt_chat_turn", {{"terminalTabId", "tab-1"}, {"messageId", "m2"}});
  EXPECT_EQ(stop["result"]["status"], "accepted") << stop.dump();
  const Json second = core.final_chunk("m2", 180s);
  ASSERT_TRUE(second.is_object()) << core.session->errors();
  EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, quarrow_test::half_of(kStall));
  EXPECT_EQ(second["interruptedByUser"], true) << second.dump();
}

INSTANTIATE_TEST_SUITE_P(EachCli, LostSessionStops,
                         testing::Values(LostCase{"codex", Cli::codex, "Codex", Loss::Deleted},
                                         LostCase{"claude", Cli::claude, "Claude", Loss::Deleted},
                                         LostCase{"gemini", Cli::gemini, "Gemini", Loss::Deleted}),
                         [](const testing::TestParamInfo<LostCase>& info) {
                           return std::string(info.param.name);
                         });

// A goal set in a tab whose thread is lost: the goal's new thread carries
// the recent turns, beside the objective rather than in it, and says so.
TEST(LostSessionGoals, AGoalInANewThreadCarriesTheRecentTurns) {
  REQUIRE_CLI(Cli::codex);
  Json rules = marker_rules({{"CASE-FIRST", "Pelican noted."}});
  rules["rules"].insert(rules["rules"].begin(),
                        Json{{"match", {{"body_contains", "CASE-GOAL"}, {"stream", true}}},
                             {"reply", {{"stall", "after_start"}, {"stall_ms", 120000}}}});
  START_FAKE(fake, rules);
  ChatCore core(fake, "codex");
  core.send("tab-1", "m1", "CASE-FIRST remember pelican");
  const Json first = core.final_chunk("m1", 180s);
  ASSERT_TRUE(first.is_object()) << core.session->errors();
  const auto file = session_file(core.home.home(), first["transportSession"]["threadId"]);
  ASSERT_TRUE(file);
  fs::remove(*file);

  core.send("tab-1", "g1", "/goal CASE-GOAL write the note",
            {{"transportSession", first["transportSession"]}, {"recentTurns", first_turn("codex")}});
  EXPECT_TRUE(fake.wait_for_requests(
      [](const std::vector<Json>& requests) {
        for (const auto& r : requests)
          if (r.value("kind", "") == "model" && r["body"].dump().find("CASE-GOAL") != std::string::npos &&
              r["body"].dump().find("User: CASE-FIRST remember pelican\\nAssistant: Pelican noted.") !=
                  std::string::npos)
            return true;
        return false;
      },
      180s))
      << "the goal's thread did not carry the recent turns; " << core.session->errors();
  (void)core.session->call("interrupt_chat_turn", {{"terminalTabId", "tab-1"}, {"messageId", "g1"}});
  const Json done = core.final_chunk("g1", 180s);
  ASSERT_TRUE(done.is_object()) << core.session->errors();
  const auto notices = blocks_of_kind(done, "status");
  ASSERT_FALSE(notices.empty()) << done.dump();
  EXPECT_TRUE(notices[0]["text"].get<std::string>().starts_with("Codex 无法恢复这个对话之前的会话（"))
      << notices[0].dump();
  for (const auto& goal : blocks_of_kind(done, "codexGoal"))
    EXPECT_EQ(goal.value("objective", ""), "CASE-GOAL write the note") << goal.dump();
  EXPECT_NE(done["transportSession"]["threadId"], first["transportSession"]["threadId"]);
}

}  // namespace
