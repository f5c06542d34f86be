// Replies a killed program left streaming: the next core that owns the data
// folder closes them in the store itself, so every reader (the page, the
// session list, the task kernel) sees the same closed reply, and its tab idle.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "peers/invoke_session.hpp"
#include "support/programs.hpp"
#include "support/stored_records_json.hpp"

namespace {

using quarrow_test::peers::InvokeSession;
using Json = nlohmann::json;

// `extra` is merged last, so its keys win over the defaults here; a reply has no `blocks` and no
// `exitCode` key unless `extra` brings them.
Json reply(const std::string& id, const std::string& content, Json extra = Json::object()) {
  Json m = {{"id", id},           {"role", "assistant"},
            {"cliId", "claude"},  {"timestamp", "2026-12-15T10:00:00.000Z"},
            {"content", content}, {"isStreaming", true}};
  m.update(extra);
  return m;
}

// Without a state the key is left out rather than written as null, which is how the test stores an
// approval nobody has answered yet.
Json approval(const std::string& id, const std::optional<std::string>& state) {
  Json b = {{"kind", "approvalRequest"}, {"requestId", id}, {"toolName", "Bash"}};
  if (state) b["state"] = *state;
  return b;
}

TEST(InterruptedReplies, TheOwningCoreClosesThemInTheStoreAndAOneCommandRunDoesNot) {
  quarrow_test::QuarrowInvoke invoke;
  // Four replies, all still streaming, that differ in what closing has to deal with: no text, half
  // a text, an exit code already set with an empty block list, and two approvals of which one was
  // answered.
  const Json seed = quarrow_test::stored_seed_json(
      "t1", {reply("none", ""), reply("part", "Half a repl"),
             reply("told", "Said", {{"exitCode", 130}, {"blocks", Json::array()}}),
             reply("asked", "Writing it",
                   {{"blocks", {approval("waiting", std::nullopt), approval("said", "approved")}}})});
  // One-command runs, as a tool beside a running core makes them: the replies stay as they are.
  const auto appended = invoke.call("append_chat_messages", Json{{"request", {{"seeds", {seed}}}}}.dump());
  ASSERT_EQ(appended.exit_code, 0) << appended.err;
  // The tab is stored as streaming too, so the idle status read at the end must come from the core
  // and not from this seed.
  const Json tab = {{"id", "t1"},
                    {"title", "t"},
                    {"workspaceId", "w"},
                    {"selectedCli", "claude"},
                    {"planMode", false},
                    {"fastMode", false},
                    {"modelOverrides", Json::object()},
                    {"permissionOverrides", Json::object()},
                    {"transportSessions", Json::object()},
                    {"draftPrompt", ""},
                    {"status", "streaming"},
                    {"lastActiveAt", "x"}};
  const auto saved = invoke.call("save_terminal_state", Json{{"state",
                                                              {{"workspaces", Json::array()},
                                                               {"terminalTabs", {tab}},
                                                               {"activeTerminalTabId", "t1"},
                                                               {"chatSessions", Json::object()}}}}
                                                            .dump());
  ASSERT_EQ(saved.exit_code, 0) << saved.err;
  // This read has to come before the session starts, because the session's core closes the replies
  // in the same store and the still-streaming state could no longer be seen.
  const auto peeked = invoke.call("load_terminal_session", R"({"terminalTabId":"t1"})");
  ASSERT_EQ(peeked.exit_code, 0) << peeked.err;
  for (const auto& m : Json::parse(peeked.out)["messages"]) EXPECT_EQ(m["isStreaming"], true) << m.dump();

  // The session gets the same environment and project folder as the one-command runs, so it opens
  // the data they left behind.
  InvokeSession session(invoke.env(), invoke.project_dir());
  const Json loaded = session.call("load_terminal_session", {{"terminalTabId", "t1"}});
  ASSERT_TRUE(loaded["result"].is_object()) << loaded.dump() << session.errors();
  const Json& messages = loaded["result"]["messages"];
  ASSERT_EQ(messages.size(), 4u);
  // An empty reply gets this text twice, as its content and as its notice block; a reply with text
  // keeps it and gets the other notice. The exit code becomes 1 unless one was stored: `told`
  // keeps its 130.
  const std::string none = "Response interrupted before completion. You can retry this prompt.";
  const std::string partial = "Streaming stopped before completion. This response may be partial.";
  const struct {
    std::string content, notice;
    int exit_code;
  } want[] = {{none, none, 1}, {"Half a repl", partial, 1}, {"Said", partial, 130}};
  for (std::size_t i = 0; i < 3; ++i) {
    const Json& m = messages[i];
    EXPECT_EQ(m["isStreaming"], false) << m.dump();
    EXPECT_EQ(m["content"], want[i].content) << m.dump();
    EXPECT_EQ(m["exitCode"], want[i].exit_code) << m.dump();
    ASSERT_EQ(m["blocks"].size(), 1u) << m.dump();
    EXPECT_EQ(m["blocks"][0], (Json{{"kind", "status"}, {"level", "warning"}, {"text", want[i].notice}}));
  }
  // Nothing is left to answer an approval the reply waited on; one answered stays.
  const Json& asked = messages[3]["blocks"];
  // Two approvals plus the appended notice make three; the notice goes last, so the earlier blocks
  // keep their positions.
  ASSERT_EQ(asked.size(), 3u) << asked.dump();
  EXPECT_EQ(asked[0]["state"], "expired") << asked.dump();
  EXPECT_EQ(asked[1]["state"], "approved") << asked.dump();
  EXPECT_EQ(asked[2]["kind"], "status") << asked.dump();
  // And no tab shows a turn as running.
  const Json state = session.call("load_terminal_state", Json::object());
  EXPECT_EQ(state["result"]["terminalTabs"][0]["status"], "idle") << state.dump();
}

}  // namespace
