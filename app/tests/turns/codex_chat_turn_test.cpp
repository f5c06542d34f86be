// Codex chat turns as the page runs them: send_chat_message, the approval
// answers and the stop button through quarrow-invoke --session, the real
// codex behind the core, the loopback fake model server behind codex.

#include <gtest/gtest.h>

#include <filesystem>

#include "peers/invoke_session.hpp"
#include "peers/peer_support.hpp"
#include "support/programs.hpp"

namespace {

using namespace quarrow_test::peers;
using namespace std::chrono_literals;
using quarrow_test::QuarrowInvoke;

const Json kExecCall = {{"name", "exec_command"},
                        {"arguments",
                         {{"cmd", "echo approved > made.txt"},
                          {"sandbox_permissions", "require_escalated"},
                          {"justification", "Write made.txt?"}}}};

Json text_reply(const std::string& text) {
  return {{"text", text}, {"usage", {{"input", 12}, {"output", 7}}}};
}

struct CodexCore {
  explicit CodexCore(int port) : home(port) {
    for (const auto& [name, value] : home.env()) invoke.env()[name] = value;
    session.emplace(invoke.env(), home.workspace());
  }
  explicit CodexCore(const FakeModels& fake) : CodexCore(fake.port()) {}

  void send(const std::string& tab, const std::string& message_id, const std::string& prompt,
            Json extra = Json::object()) {
    Json request = {{"cliId", "codex"},      {"terminalTabId", tab},
                    {"workspaceId", ""},     {"assistantMessageId", message_id},
                    {"prompt", prompt},      {"projectRoot", home.workspace()},
                    {"projectName", "work"}, {"writeMode", true},
                    {"planMode", false},     {"fastMode", false}};
    request.update(extra);
    const Json answer = session->call("send_chat_message", {{"request", request}});
    ASSERT_EQ(answer.value("result", Json()), message_id) << answer.dump() << session->errors();
  }

  Json final_chunk(const std::string& message_id, std::chrono::milliseconds limit = 90s) {
    auto at = session->wait_event(
        "stream-chunk", [&](const Json& p) { return p["messageId"] == message_id && p["done"] == true; },
        limit);
    return at ? session->lines()[*at]["payload"] : Json();
  }

  // The request id of the first pending approval block of the message.
  std::string pending_request(const std::string& message_id) {
    std::string id;
    session->wait_event(
        "stream-chunk",
        [&](const Json& p) {
          if (p["messageId"] != message_id || !p.contains("blocks")) return false;
          for (const auto& b : p["blocks"])
            if (b["kind"] == "approvalRequest" && b["state"] == "pending") id = b["requestId"];
          return !id.empty();
        },
        90s);
    return id;
  }

  Json answer_approval(const std::string& request_id, const std::string& decision) {
    return session->call("respond_assistant_approval",
                         {{"request", {{"request_id", request_id}, {"decision", decision}}}});
  }

  std::string streamed_text(const std::string& message_id) {
    std::string text;
    for (const auto& l : session->lines())
      if (l.value("event", "") == "stream-chunk" && l["payload"]["messageId"] == message_id)
        text += l["payload"]["chunk"].get<std::string>();
    return text;
  }

  OfflineHome home;
  QuarrowInvoke invoke;
  std::optional<InvokeSession> session;
};

TEST(CodexChatTurns, AReplyStreamsAndTheResumedTurnSeesTheFirst) {
  REQUIRE_CLI(Cli::codex);
  START_FAKE(fake,
             (Json{{"openai",
                    {{{"deltas", {"Hello", " from", " the fake"}}, {"usage", {{"input", 12}, {"output", 7}}}},
                     text_reply("You said pelican.")}}}));
  CodexCore core(fake);
  core.send("tab-1", "m1", "Remember pelican");
  const Json done = core.final_chunk("m1");
  ASSERT_TRUE(done.is_object()) << core.session->errors();
  EXPECT_EQ(core.streamed_text("m1"), "Hello from the fake");
  EXPECT_EQ(done["finalContent"], "Hello from the fake");
  EXPECT_EQ(done["exitCode"], 0);
  EXPECT_EQ(done["contentFormat"], "markdown");
  EXPECT_EQ(done["transportKind"], "codex-app-server");
  EXPECT_EQ(done["transportSession"]["kind"], "codex-app-server");
  ASSERT_TRUE(done["transportSession"]["threadId"].is_string());
  EXPECT_EQ(done["promptTokens"], 12);

  core.send("tab-1", "m2", "What did I say?", {{"transportSession", done["transportSession"]}});
  const Json second = core.final_chunk("m2");
  ASSERT_TRUE(second.is_object());
  EXPECT_EQ(second["finalContent"], "You said pelican.");
  EXPECT_EQ(second["transportSession"]["threadId"], done["transportSession"]["threadId"]);
  const auto posts = fake.model_requests("openai");
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_NE(posts[1].dump().find("Remember pelican"), std::string::npos);
}

TEST(CodexChatTurns, ApprovalsAreAnsweredFromThePage) {
  REQUIRE_CLI(Cli::codex);
  START_FAKE(fake, (Json{{"openai",
                          {{{"tool_call", kExecCall}},
                           text_reply("Written."),
                           {{"tool_call", kExecCall}},
                           text_reply("Written again.")}}}));
  CodexCore core(fake);
  core.send("tab-1", "m1", "Write made.txt");
  const std::string id = core.pending_request("m1");
  EXPECT_EQ(id, "m1:0");
  EXPECT_FALSE(std::filesystem::exists(core.home.workspace() + "/made.txt"));
  EXPECT_EQ(core.answer_approval(id, "allowAlways")["result"], Json({{"applied", true}}));
  const Json done = core.final_chunk("m1");
  EXPECT_EQ(done["finalContent"], "Written.");
  EXPECT_TRUE(std::filesystem::exists(core.home.workspace() + "/made.txt"));
  // A second answer finds nothing waiting.
  EXPECT_EQ(core.answer_approval(id, "deny")["result"], Json({{"applied", false}}));

  // The tab now answers for itself.
  std::filesystem::remove(core.home.workspace() + "/made.txt");
  core.send("tab-1", "m2", "Again", {{"transportSession", done["transportSession"]}});
  const Json again = core.final_chunk("m2");
  EXPECT_EQ(again["finalContent"], "Written again.");
  EXPECT_TRUE(std::filesystem::exists(core.home.workspace() + "/made.txt"));
  bool automatic = false;
  for (const auto& b : again["blocks"])
    if (b["kind"] == "approvalRequest") automatic = b["state"] == "approvedAlways";
  EXPECT_TRUE(automatic) << again.dump();
}

TEST(CodexChatTurns, TwoTabsWaitingAtOnceShowTheirOwnRequests) {
  REQUIRE_CLI(Cli::codex);
  START_FAKE(fake, (Json{{"openai", {{{"tool_call", kExecCall}}, {{"tool_call", kExecCall}}}},
                         {"openai_default", text_reply("Answered.")}}));
  CodexCore core(fake);
  core.send("tab-a", "ma", "Write made.txt");
  core.send("tab-b", "mb", "Write made.txt");
  const std::string a = core.pending_request("ma");
  const std::string b = core.pending_request("mb");
  EXPECT_EQ(a, "ma:0");
  EXPECT_EQ(b, "mb:0");
  EXPECT_EQ(core.answer_approval(a, "allowOnce")["result"], Json({{"applied", true}}));
  EXPECT_EQ(core.final_chunk("ma")["exitCode"], 0);
  EXPECT_TRUE(std::filesystem::exists(core.home.workspace() + "/made.txt"));
  // The other tab still waits for its own answer.
  EXPECT_EQ(core.answer_approval(b, "deny")["result"], Json({{"applied", true}}));
  EXPECT_EQ(core.final_chunk("mb")["exitCode"], 0);
}

TEST(CodexChatTurns, StopRightAfterAResumedTurnStarts) {
  REQUIRE_CLI(Cli::codex);
  START_FAKE(fake, (Json{{"openai", {text_reply("First.")}},
                         {"openai_default", {{"deltas", {"slow ", "slow "}}, {"delta_interval_ms", 3000}}}}));
  CodexCore core(fake);
  core.send("tab-1", "m1", "Hello");
  const Json first = core.final_chunk("m1");
  ASSERT_EQ(first["exitCode"], 0) << first.dump();
  const auto began = std::chrono::steady_clock::now();
  core.send("tab-1", "m2", "Go on", {{"transportSession", first["transportSession"]}});
  const Json stop =
      core.session->call("interrupt_chat_turn", {{"terminalTabId", "tab-1"}, {"messageId", "m2"}});
  EXPECT_EQ(stop["result"]["status"], "accepted") << stop.dump();
  const Json done = core.final_chunk("m2");
  EXPECT_EQ(done["exitCode"], 130) << done.dump();
  EXPECT_EQ(done["interruptedByUser"], true);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 20s);
}

TEST(CodexChatTurns, AClosedProviderPortFailsTheTurn) {
  REQUIRE_CLI(Cli::codex);
  CodexCore core(unused_loopback_port());
  const auto began = std::chrono::steady_clock::now();
  core.send("tab-1", "m1", "Hello");
  const Json done = core.final_chunk("m1", 60s);
  ASSERT_TRUE(done.is_object()) << core.session->errors();
  EXPECT_EQ(done["exitCode"], 1) << done.dump();
  EXPECT_LT(std::chrono::steady_clock::now() - began, 60s);
}

}  // namespace
