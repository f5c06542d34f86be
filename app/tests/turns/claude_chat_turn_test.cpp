// Claude chat turns as the page runs them: send_chat_message and the other
// chat commands through quarrow-invoke --session, the real claude behind the
// core, the loopback fake model server behind claude.

#include <gtest/gtest.h>

#include <filesystem>

#include "peers/invoke_session.hpp"
#include "peers/peer_support.hpp"
#include "support/programs.hpp"

namespace {

using namespace quarrow_test::peers;
using namespace std::chrono_literals;
using quarrow_test::QuarrowInvoke;
using quarrow_test::read_file;

// One core with the CLIs of the offline HOME, its data folder its own.
struct ChatCore {
  explicit ChatCore(const FakeModels& fake, std::uint64_t process_timeout_ms = 0) : home(fake) {
    for (const auto& [name, value] : home.env()) invoke.env()[name] = value;
    if (process_timeout_ms) {
      // The idle limit of Claude turns comes from the settings.
      quarrow_test::write_file(invoke.data_dir() + "/settings.json",
                               Json{{"processTimeoutMs", process_timeout_ms}}.dump());
    }
    session.emplace(invoke.env(), home.workspace());
  }

  Json request(const std::string& message_id, const std::string& prompt, Json extra = Json::object()) const {
    Json r = {{"cliId", "claude"},     {"terminalTabId", "tab-1"},
              {"workspaceId", ""},     {"assistantMessageId", message_id},
              {"prompt", prompt},      {"projectRoot", home.workspace()},
              {"projectName", "work"}, {"writeMode", true},
              {"planMode", false},     {"fastMode", false}};
    r.update(extra);
    return r;
  }

  // Sends the turn; the answer must be the message id.
  void send(const std::string& message_id, const std::string& prompt, Json extra = Json::object()) {
    const Json answer = session->call("send_chat_message", {{"request", request(message_id, prompt, extra)}});
    ASSERT_EQ(answer.value("result", Json()), message_id) << answer.dump() << session->errors();
  }

  // The final chunk of the message, and its line index.
  std::pair<Json, std::size_t> final_chunk(const std::string& message_id,
                                           std::chrono::milliseconds limit = 90s) {
    auto at = session->wait_event(
        "stream-chunk", [&](const Json& p) { return p["messageId"] == message_id && p["done"] == true; },
        limit);
    if (!at) return {Json(), 0};
    return {session->lines()[*at]["payload"], *at};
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

TEST(ClaudeChatTurns, AReplyStreamsIsRecordedAndTheNextTurnResumesIt) {
  REQUIRE_CLI(Cli::claude);
  START_FAKE(fake,
             (Json{{"anthropic",
                    {{{"deltas", {"Hello", " from", " the fake"}}, {"usage", {{"input", 12}, {"output", 7}}}},
                     {{"text", "You said pelican."}}}}}));
  ChatCore core(fake);
  core.send("m1", "Remember pelican");
  auto [done, at] = core.final_chunk("m1");
  ASSERT_TRUE(done.is_object()) << core.session->errors();
  EXPECT_EQ(done["finalContent"], "Hello from the fake");
  EXPECT_EQ(core.streamed_text("m1"), "Hello from the fake");
  EXPECT_EQ(done["exitCode"], 0);
  EXPECT_EQ(done["transportKind"], "claude-cli");
  EXPECT_EQ(done["promptTokens"], 12);
  EXPECT_EQ(done["interruptedByUser"], false);
  ASSERT_TRUE(done["transportSession"]["threadId"].is_string());

  // The turn was recorded before the final chunk went out; app-state follows it.
  const Json context = Json::parse(read_file(core.invoke.data_dir() + "/context.json"));
  ASSERT_EQ(context["conversationHistory"].size(), 1u);
  EXPECT_EQ(context["conversationHistory"][0]["userPrompt"], "Remember pelican");
  EXPECT_EQ(context["conversationHistory"][0]["agentId"], "claude");
  EXPECT_TRUE(core.session->wait_event(
      "app-state", [](const Json&) { return true; }, 10s, at + 1));
  // The prompt went out framed.
  const auto posts = fake.model_requests("anthropic");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_NE(posts[0]["body"].dump().find("--- User request ---\\nRemember pelican"), std::string::npos);

  core.send("m2", "What did I say?", {{"transportSession", done["transportSession"]}});
  auto [second, second_at] = core.final_chunk("m2");
  ASSERT_TRUE(second.is_object());
  EXPECT_EQ(second["finalContent"], "You said pelican.");
  EXPECT_EQ(second["transportSession"]["threadId"], done["transportSession"]["threadId"]);
  const auto again = fake.model_requests("anthropic");
  ASSERT_EQ(again.size(), 2u);
  EXPECT_NE(again[1]["body"]["messages"].dump().find("Remember pelican"), std::string::npos);
}

}  // namespace
