// Gemini chat turns as the page runs them: send_chat_message and the other
// chat commands through quarrow-invoke --session, the real gemini behind the
// core, the loopback fake model server behind gemini.

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "peers/fake_model_rules.hpp"
#include "peers/invoke_session.hpp"
#include "peers/offline_invoke.hpp"
#include "peers/peer_support.hpp"
#include "support/programs.hpp"
#include "support/wait.hpp"

namespace {

using namespace quarrow_test::peers;
using namespace std::chrono_literals;
using quarrow_test::QuarrowInvoke;
using quarrow_test::read_file;

// Runs gemini turns end to end and checks the events that come back. A prompt is accepted by a
// call that answers with the message id; the reply arrives as stream-chunk events among the
// session's lines, which the helpers pick out by that id. The first test runs turns in three tabs,
// one of them needing an approval and one ended by a stop, then resumes the session of the plain
// one. The second shows a turn refused because of its folder and the same prompt running under
// another permission setting.
struct GeminiCore {
  explicit GeminiCore(const FakeModels& fake, OfflineOptions options = {}) : home(fake, std::move(options)) {
    // The invoke settings must point at the offline home before the session starts from their
    // environment, so session is optional and filled here instead of in the initialiser list.
    use_offline_home(invoke, home);
    session.emplace(invoke.env(), home.workspace());
  }

  // Keys in extra replace the defaults of the same name or are added, as permissionOverride is.
  // The assertion needs a void function and on failure leaves only this method, so the test itself
  // goes on.
  void send(const std::string& tab, const std::string& message_id, const std::string& prompt,
            Json extra = Json::object()) {
    Json r = {{"cliId", "gemini"},     {"terminalTabId", tab},
              {"workspaceId", ""},     {"assistantMessageId", message_id},
              {"prompt", prompt},      {"projectRoot", home.workspace()},
              {"projectName", "work"}, {"writeMode", true},
              {"planMode", false},     {"fastMode", false}};
    r.update(extra);
    const Json answer = session->call("send_chat_message", {{"request", r}});
    ASSERT_EQ(answer.value("result", Json()), message_id) << answer.dump() << session->errors();
  }

  // Returns null when the limit passes first, so callers check is_object before reading fields.
  // The first test asks again for turns that have already ended, so a done chunk received earlier
  // has to count.
  Json final_chunk(const std::string& message_id, std::chrono::milliseconds limit = 180s) {
    auto at = session->wait_event(
        "stream-chunk", [&](const Json& p) { return p["messageId"] == message_id && p["done"] == true; },
        limit);
    if (!at) return Json();
    return session->lines()[*at]["payload"];
  }

  // Joins the chunks in arrival order from the lines received so far, so it gives the whole text
  // only after the turn has ended. The done chunk is left out, which lets the result be compared
  // with its finalContent.
  std::string streamed_text(const std::string& message_id) {
    std::string text;
    for (const auto& l : session->lines())
      if (l.value("event", "") == "stream-chunk" && l["payload"]["messageId"] == message_id &&
          l["payload"]["done"] == false)
        text += l["payload"]["chunk"].get<std::string>();
    return text;
  }

  OfflineHome home;
  QuarrowInvoke invoke;
  // Declared last so that it is destroyed first, while the home it works in still exists.
  std::optional<InvokeSession> session;
};

TEST(GeminiChatTurns, RepliesApprovalsStopAndTheResumedSession) {
  REQUIRE_CLI(Cli::gemini);
  // The first CASE-ASK request gets this call; the next, sent after the command has run, gets the
  // closing text. The count of 1 on the first of the two rules makes that switch.
  const Json shell = {{"tool_call",
                       {{"name", "run_shell_command"},
                        {"arguments", {{"command", "echo approved > made.txt"}, {"description", "x"}}}}}};
  // Only the resumed turn's request holds the first reply as a history entry.
  START_FAKE(fake, (Json{{"rules",
                          {gemini_stream_rule("\"Hello from case hello\"", {{"text", "History seen."}}),
                           gemini_stream_rule("CASE-HELLO", {{"deltas", {"Hello ", "from case ", "hello"}}}),
                           gemini_stream_rule("CASE-ASK", shell, 1),
                           gemini_stream_rule("CASE-ASK", {{"text", "The file is written."}}),
                           gemini_stream_rule("CASE-STALL", {{"stall", "after_start"}})}}}));
  GeminiCore core(fake);
  // Each CLI starts once the one before reached the model: gemini CLIs starting
  // together in one HOME wait on each other's lock of its projects file, which
  // under load outlasts the test's limits.
  const auto reaches_model = [&](const std::string& marker) {
    return fake.wait_for_model_request("gemini", marker, Millis(180000))
               ? testing::AssertionSuccess()
               : testing::AssertionFailure()
                     << marker << " never reached the model; " << core.session->errors();
  };
  core.send("tab-hello", "m1", "CASE-HELLO say hello");
  ASSERT_TRUE(reaches_model("CASE-HELLO"));
  core.send("tab-ask", "m2", "CASE-ASK write made.txt", {{"permissionOverride", "default"}});
  ASSERT_TRUE(reaches_model("CASE-ASK"));
  core.send("tab-stall", "m3", "CASE-STALL take your time");

  // The shell request asks; allowOnce runs it.
  auto asked = core.session->wait_event(
      "stream-chunk",
      [](const Json& p) {
        if (p["messageId"] != "m2" || !p.contains("blocks")) return false;
        for (const auto& b : p["blocks"])
          if (b["kind"] == "approvalRequest" && b["state"] == "pending") return true;
        return false;
      },
      180s);
  ASSERT_TRUE(asked) << core.session->errors();
  std::string request_id;
  const Json asked_payload = core.session->lines()[*asked]["payload"];
  for (const auto& b : asked_payload["blocks"])
    if (b["kind"] == "approvalRequest") request_id = b["requestId"];
  EXPECT_TRUE(request_id.starts_with("m2:")) << asked_payload.dump();
  const Json applied = core.session->call(
      "respond_assistant_approval", {{"request", {{"requestId", request_id}, {"decision", "allowOnce"}}}});
  EXPECT_EQ(applied.value("result", Json()), (Json{{"applied", true}})) << applied.dump();

  // Stop while the model stalls.
  ASSERT_TRUE(reaches_model("CASE-STALL"));
  // The stalled model sends nothing that would complete the turn, so the 130 checked below,
  // against 0 for m1, is the mark of this stop.
  const Json stopped =
      core.session->call("interrupt_chat_turn", {{"terminalTabId", "tab-stall"}, {"messageId", "m3"}});
  ASSERT_FALSE(stopped.contains("error")) << stopped.dump();

  const Json hello = core.final_chunk("m1");
  // Read after the final chunk is seen, so a late reading only lengthens the wait below. That wait
  // runs to one second into the next minute: for 1000, 1000 / 60 * 60 is 960, and 960 + 61 gives
  // 1021, just past the minute that starts at 1020.
  const std::time_t hello_ended = std::time(nullptr);
  ASSERT_TRUE(hello.is_object()) << core.session->errors();
  EXPECT_EQ(hello["finalContent"], "Hello from case hello");
  EXPECT_EQ(core.streamed_text("m1"), "Hello from case hello");
  EXPECT_EQ(hello["exitCode"], 0);
  EXPECT_EQ(hello["transportKind"], "gemini-acp");
  ASSERT_TRUE(hello["transportSession"]["threadId"].is_string()) << hello.dump();

  const Json ask = core.final_chunk("m2");
  ASSERT_TRUE(ask.is_object());
  EXPECT_EQ(ask["finalContent"], "The file is written.");
  EXPECT_EQ(read_file(core.home.workspace() + "/made.txt"), "approved\n");

  const Json stall = core.final_chunk("m3");
  ASSERT_TRUE(stall.is_object());
  EXPECT_EQ(stall["exitCode"], 130) << stall.dump();

  for (const char* id : {"m1", "m2", "m3"}) {
    EXPECT_EQ(core.streamed_text(id).find("[MODE_UPDATE]"), std::string::npos) << id;
    EXPECT_EQ(core.final_chunk(id).dump().find("[MODE_UPDATE]"), std::string::npos) << id;
  }

  // The CLI cannot load a session in the minute it was written.
  const std::time_t next_minute = hello_ended / 60 * 60 + 61;
  while (std::time(nullptr) < next_minute) std::this_thread::sleep_for(200ms);
  core.send("tab-hello", "m4", "CASE-RESUME what did you say?",
            {{"transportSession", hello["transportSession"]}});
  const Json resumed = core.final_chunk("m4");
  ASSERT_TRUE(resumed.is_object()) << core.session->errors();
  // CASE-RESUME has no rule of its own. This text comes from the first rule, which matches the old
  // reply as a quoted JSON string, so getting it shows that the history was sent. The checks after
  // it make sure the old reply is not shown again in the new turn.
  EXPECT_EQ(resumed["finalContent"], "History seen.") << resumed.dump();
  EXPECT_EQ(core.streamed_text("m4"), "History seen.");
  EXPECT_EQ(resumed.dump().find("Hello from case hello"), std::string::npos);
  EXPECT_EQ(resumed["transportSession"]["threadId"], hello["transportSession"]["threadId"]);
}

TEST(GeminiChatTurns, AnUntrustedFolderFailsTheTurn) {
  REQUIRE_CLI(Cli::gemini);
  // The second prompt is expected to get this default text, which shows that its turn reached the
  // model.
  START_FAKE(fake, (Json{{"default", {{"text", "unused"}}}}));
  GeminiCore core(fake, OfflineOptions{.trust_workspace = false});
  core.send("tab-1", "m1", "hello");
  const Json done = core.final_chunk("m1");
  ASSERT_TRUE(done.is_object()) << core.session->errors();
  // The whole payload is searched, so the words may stand in the final content or in a block.
  const std::string text = done.dump();
  // Why, and both ways out, in the page's words; the CLI's own words after them.
  for (const std::string& words :
       {std::string("Gemini 不信任这个文件夹（") + core.home.workspace() + "）",
        std::string("“自动编辑”模式"), std::string("在 Gemini 中信任这个文件夹"), std::string("改为“默认”"),
        std::string("Cannot enable privileged approval modes in an untrusted folder.")})
    EXPECT_NE(text.find(words), std::string::npos) << words << " in " << text;
  EXPECT_NE(done["exitCode"], 0);

  // The way out it names: the same prompt in "默认" runs.
  core.send("tab-1", "m2", "hello", {{"permissionOverride", "default"}});
  const Json fine = core.final_chunk("m2");
  ASSERT_TRUE(fine.is_object()) << core.session->errors();
  EXPECT_EQ(fine["finalContent"], "unused") << fine.dump();
}

}  // namespace
