// Gemini chat turns that run long or are stopped: the time limit counts only
// silence, not a reply still streaming nor a wait for the user, and a session
// lost after a Stop hands its recent turns to the next one. Through
// quarrow-invoke --session, the real gemini behind the core. The limit is
// 40 s here, longer than a loaded machine takes to start Gemini (its start is
// silence too); the replies run past it.

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "chat_core.hpp"
#include "peers/fake_model_rules.hpp"

namespace {

using namespace quarrow_test::peers;
using namespace std::chrono_literals;
using quarrow_test::read_file;

constexpr std::uint64_t kLimitMs = 40000;

TEST(GeminiLongTurns, OnlySilenceEndsATurn) {
  REQUIRE_CLI(Cli::gemini);
  std::vector<std::string> pieces;
  // Two seconds apart, past the limit.
  for (int i = 0; i < 25; ++i) pieces.push_back("piece" + std::to_string(i) + " ");
  const Json shell = {{"tool_call",
                       {{"name", "run_shell_command"},
                        {"arguments", {{"command", "echo approved > made.txt"}, {"description", "x"}}}}}};
  START_FAKE(fake, (Json{{"rules",
                          {gemini_stream_rule("CASE-LONG", {{"deltas", pieces}, {"delta_interval_ms", 2000}}),
                           gemini_stream_rule("CASE-ASK", shell, 1),
                           gemini_stream_rule("CASE-ASK", {{"text", "Written."}}),
                           gemini_stream_rule("CASE-SILENT", {{"stall", "after_start"}})}}}));
  ChatCore core(fake, "gemini", {.process_timeout_ms = kLimitMs});
  // One CLI starts once the one before reached the model: gemini CLIs of one
  // HOME starting together wait on each other's lock of its projects file.
  const auto reaches_model = [&](const std::string& marker) {
    return fake.wait_for_model_request("gemini", marker, Millis(180000))
               ? testing::AssertionSuccess()
               : testing::AssertionFailure()
                     << marker << " never reached the model; " << core.session->errors();
  };
  core.send("tab-long", "long", "CASE-LONG talk for fifty seconds");
  ASSERT_TRUE(reaches_model("CASE-LONG"));
  core.send("tab-ask", "ask", "CASE-ASK write made.txt", {{"permissionOverride", "default"}});
  ASSERT_TRUE(reaches_model("CASE-ASK"));
  core.send("tab-silent", "silent", "CASE-SILENT say nothing");

  const std::string request_id = core.pending_request("ask", 180s);
  ASSERT_FALSE(request_id.empty()) << core.session->errors();
  const auto asked = std::chrono::steady_clock::now();

  // The reply streams for 50 s, past the limit, and ends whole.
  const Json long_done = core.final_chunk("long", 180s);
  ASSERT_TRUE(long_done.is_object()) << core.session->errors();
  EXPECT_EQ(long_done["exitCode"], 0) << long_done.dump();
  std::string whole;
  for (const auto& p : pieces) whole += p;
  EXPECT_EQ(long_done["finalContent"], whole);

  // Silence past the limit ends that turn, with a text that says so.
  const Json silent = core.final_chunk("silent", 180s);
  ASSERT_TRUE(silent.is_object());
  EXPECT_EQ(silent["exitCode"], 1);
  EXPECT_TRUE(silent["finalContent"].get<std::string>().starts_with(
      "Gemini CLI idle timed out after 40000ms without output"))
      << silent.dump();

  // The approval waited longer than the limit and still runs.
  std::this_thread::sleep_until(asked + std::chrono::milliseconds(kLimitMs) + 5s);
  EXPECT_EQ(core.answer_approval(request_id, "allowOnce")["result"], (Json{{"applied", true}}));
  const Json ask = core.final_chunk("ask", 180s);
  ASSERT_TRUE(ask.is_object());
  EXPECT_EQ(ask["exitCode"], 0) << ask.dump();
  EXPECT_EQ(ask["finalContent"], "Written.");
  EXPECT_EQ(read_file(core.home.workspace() + "/made.txt"), "approved\n");
}

// Ten minutes of reply under the default limit: too long for every run, so
// it is run by hand (--gtest_also_run_disabled_tests).
TEST(GeminiLongTurns, DISABLED_ATenMinuteReplyWithTheDefaultSettings) {
  REQUIRE_CLI(Cli::gemini);
  std::vector<std::string> pieces;
  for (int i = 0; i < 200; ++i) pieces.push_back("piece" + std::to_string(i) + " ");
  START_FAKE(
      fake,
      (Json{{"rules", {gemini_stream_rule("CASE-TEN", {{"deltas", pieces}, {"delta_interval_ms", 3000}})}}}));
  ChatCore core(fake, "gemini");
  const auto began = std::chrono::steady_clock::now();
  core.send("tab-1", "ten", "CASE-TEN talk for ten minutes");
  const Json done = core.final_chunk("ten", 900s);
  ASSERT_TRUE(done.is_object()) << core.session->errors();
  EXPECT_EQ(done["exitCode"], 0) << done.dump();
  std::string whole;
  for (const auto& p : pieces) whole += p;
  EXPECT_EQ(done["finalContent"], whole);
  EXPECT_GE(std::chrono::steady_clock::now() - began, 597s);
}

TEST(GeminiLongTurns, AStoppedSessionResumesAndALostOneHandsItsRecentTurnsToTheNext) {
  REQUIRE_CLI(Cli::gemini);
  // A later turn's request holds the earlier prompts too: its rule comes first.
  START_FAKE(fake, (Json{{"rules",
                          {gemini_stream_rule("CASE-LOST", {{"text", "Lost."}}),
                           gemini_stream_rule("CASE-NEXT", {{"text", "Next."}}),
                           gemini_stream_rule("CASE-STOP", {{"stall", "after_start"}}),
                           gemini_stream_rule("CASE-FIRST", {{"text", "First answered."}})}}}));
  ChatCore core(fake, "gemini", {.process_timeout_ms = 120000});
  core.send("tab-1", "first", "CASE-FIRST hello");
  const Json first = core.final_chunk("first", 180s);
  ASSERT_TRUE(first.is_object()) << core.session->errors();
  ASSERT_EQ(first["exitCode"], 0) << first.dump();

  core.send("tab-1", "stop", "CASE-STOP wait", {{"transportSession", first["transportSession"]}});
  ASSERT_TRUE(fake.wait_for_model_request("gemini", "CASE-STOP", Millis(180000))) << core.session->errors();
  const Json stopped =
      core.session->call("interrupt_chat_turn", {{"terminalTabId", "tab-1"}, {"messageId", "stop"}});
  ASSERT_EQ(stopped["result"]["status"], "accepted") << stopped.dump();
  const Json stop = core.final_chunk("stop", 60s);
  ASSERT_TRUE(stop.is_object());
  EXPECT_EQ(stop["exitCode"], 130);

  const Json recent = {{{"cliId", "gemini"},
                        {"userPrompt", "CASE-FIRST hello"},
                        {"assistantReply", "First answered."},
                        {"timestamp", "2026-01-01T00:00:00Z"}},
                       {{"cliId", "gemini"},
                        {"userPrompt", "CASE-STOP wait"},
                        {"assistantReply", ""},
                        {"timestamp", "2026-01-01T00:00:10Z"}}};
  // The stopped session is still the CLI's to load.
  core.send("tab-1", "next", "CASE-NEXT go on",
            {{"transportSession", stop["transportSession"]}, {"recentTurns", recent}});
  const Json next = core.final_chunk("next", 180s);
  ASSERT_TRUE(next.is_object()) << core.session->errors();
  EXPECT_EQ(next["finalContent"], "Next.") << next.dump();
  EXPECT_TRUE(blocks_of_kind(next, "status").empty()) << next.dump();
  EXPECT_EQ(next["transportSession"]["threadId"], first["transportSession"]["threadId"]);

  // A session the CLI no longer has: a new one starts with the turns the page sent.
  Json lost_session = next["transportSession"];
  lost_session["threadId"] = "00000000-0000-4000-8000-000000000000";
  core.send("tab-1", "lost", "CASE-LOST again",
            {{"transportSession", lost_session}, {"recentTurns", recent}});
  const Json lost = core.final_chunk("lost", 180s);
  ASSERT_TRUE(lost.is_object()) << core.session->errors();
  EXPECT_EQ(lost["finalContent"], "Lost.") << lost.dump();
  const auto warnings = blocks_of_kind(lost, "status");
  ASSERT_EQ(warnings.size(), 1u) << lost.dump();
  EXPECT_TRUE(warnings[0]["text"].get<std::string>().starts_with("Gemini 无法恢复这个对话之前的会话"));
  Json body;
  for (const auto& r : fake.model_requests("gemini"))
    if (r["body"].dump().find("CASE-LOST") != std::string::npos) body = r["body"];
  ASSERT_FALSE(body.is_null());
  EXPECT_NE(body.dump().find("User: CASE-FIRST hello\\nAssistant: First answered."), std::string::npos)
      << body.dump();
}

// Each prompt of a tab loads the tab's session in a new CLI process: the
// session's own history (not the pasted recent turns) reaches the model.
TEST(GeminiLongTurns, ThreePromptsOfATabRunInOneSession) {
  REQUIRE_CLI(Cli::gemini);
  START_FAKE(fake, (Json{{"rules",
                          {gemini_stream_rule("CASE-THREE", {{"text", "Third."}}),
                           gemini_stream_rule("CASE-TWO", {{"text", "Second."}}),
                           gemini_stream_rule("CASE-ONE", {{"text", "First."}})}}}));
  ChatCore core(fake, "gemini");
  Json session;
  std::optional<Json> thread;
  for (const char* prompt : {"CASE-ONE", "CASE-TWO", "CASE-THREE"}) {
    Json extra = Json::object();
    if (session.is_object()) extra["transportSession"] = session;
    core.send("tab-1", prompt, prompt, extra);
    const Json done = core.final_chunk(prompt, 180s);
    ASSERT_TRUE(done.is_object()) << prompt << core.session->errors();
    EXPECT_EQ(done["exitCode"], 0) << done.dump();
    EXPECT_TRUE(blocks_of_kind(done, "status").empty()) << done.dump();
    session = done["transportSession"];
    if (!thread) thread = session["threadId"];
    EXPECT_EQ(session["threadId"], *thread) << prompt;
  }
  Json last;
  for (const auto& r : fake.model_requests("gemini"))
    if (r["body"].dump().find("CASE-THREE") != std::string::npos) last = r["body"];
  ASSERT_FALSE(last.is_null());
  const std::string text = last.dump();
  EXPECT_NE(text.find("First."), std::string::npos) << text;
  EXPECT_NE(text.find("Second."), std::string::npos) << text;
  EXPECT_EQ(text.find("Assistant: First."), std::string::npos) << "pasted, not resumed: " << text;
}

}  // namespace
