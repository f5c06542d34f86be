// Codex chat turns as the page runs them: send_chat_message, the approval
// answers and the stop button through quarrow-invoke --session, the real
// codex behind the core, the loopback fake model server behind codex.

#include <gtest/gtest.h>

#include <filesystem>

#include "codex_core.hpp"
#include "support/loopback_port.hpp"
#include "support/python.hpp"
#include "support/temp_dir.hpp"
#include "support/time_bound.hpp"

namespace {

using namespace quarrow_test::peers;
using namespace std::chrono_literals;

// Drives whole turns with scripted model replies and checks the streamed chunks, the final chunk
// and the files that tools leave on disk. Replies listed under "openai" are used up in order, one
// for each model request, and "openai_default", where given, answers the requests after them.
// Turns are matched by message id. A later turn continues an earlier thread because the test hands
// on the transportSession from the earlier final chunk, so that chunk has to be awaited before the
// next send.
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
  // The three deltas "Hello", " from" and " the fake" joined with their leading spaces; the stream
  // and the final chunk have to agree on the text.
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
  // The same thread id shows that the second turn resumed the thread and did not start another.
  EXPECT_EQ(second["transportSession"]["threadId"], done["transportSession"]["threadId"]);
  const auto posts = fake.model_requests("openai");
  ASSERT_EQ(posts.size(), 2u);
  // The second prompt does not mention the pelican request, so finding it in the second model
  // request shows that the thread's history was sent along.
  EXPECT_NE(posts[1].dump().find("Remember pelican"), std::string::npos);

  // The session lists name the session by the user's own first request, not
  // by the frame Quarrow put around it.
  const Json listed = core.session->call("list_global_codex_sessions",
                                         {{"query", nullptr}, {"cursor", nullptr}, {"limit", nullptr}});
  Json entry;
  for (const auto& e : listed["result"].value("data", Json::array()))
    if (e.value("sessionId", "") == done["transportSession"]["threadId"]) entry = e;
  // With no matching session the entry stays null, and this check fails with the whole list
  // printed.
  ASSERT_TRUE(entry.is_object()) << listed.dump();
  EXPECT_EQ(entry["title"], "Remember pelican") << entry.dump();
}

TEST(CodexChatTurns, ApprovalsAreAnsweredFromThePage) {
  REQUIRE_CLI(Cli::codex);
  // Each turn uses two replies: the tool call, then the text that follows once the command's
  // outcome went back to the model.
  START_FAKE(fake, (Json{{"openai",
                          {{{"tool_call", kExecCall}},
                           text_reply("Written."),
                           {{"tool_call", kExecCall}},
                           text_reply("Written again.")}}}));
  CodexCore core(fake);
  core.send("tab-1", "m1", "Write made.txt");
  const std::string id = core.pending_request("m1");
  // The request id is the message id, a colon and a number that starts at 0 for the message.
  EXPECT_EQ(id, "m1:0");
  // The command must not have run while its request is still waiting.
  EXPECT_FALSE(std::filesystem::exists(core.home.workspace() + "/made.txt"));
  EXPECT_EQ(core.answer_approval(id, "allowAlways")["result"], Json({{"applied", true}}));
  const Json done = core.final_chunk("m1");
  EXPECT_EQ(done["finalContent"], "Written.");
  EXPECT_TRUE(std::filesystem::exists(core.home.workspace() + "/made.txt"));
  // A second answer finds nothing waiting.
  EXPECT_EQ(core.answer_approval(id, "deny")["result"], Json({{"applied", false}}));

  // The tab now answers for itself.
  std::filesystem::remove(core.home.workspace() + "/made.txt");
  // The file was removed just before, so finding it after this turn proves that the command ran a
  // second time. No approval is answered for m2.
  core.send("tab-1", "m2", "Again", {{"transportSession", done["transportSession"]}});
  const Json again = core.final_chunk("m2");
  EXPECT_EQ(again["finalContent"], "Written again.");
  EXPECT_TRUE(std::filesystem::exists(core.home.workspace() + "/made.txt"));
  // Stays false if the turn shows no approval block at all, so both a missing block and one in
  // another state fail the check.
  bool automatic = false;
  for (const auto& b : again["blocks"])
    if (b["kind"] == "approvalRequest") automatic = b["state"] == "approvedAlways";
  EXPECT_TRUE(automatic) << again.dump();
}

// An MCP tool that changes things: Codex asks before it runs (an MCP
// elicitation), the page shows that on a card, and the tool runs only when
// the user says yes.
TEST(CodexChatTurns, AnMcpToolAsksOnACardAndRunsWhenApproved) {
  REQUIRE_CLI(Cli::codex);
  quarrow_test::TempDir notes("notes");
  // The note's name is the only thing that varies, so the approved call and the refused one would
  // leave different files.
  const auto call = [](const char* name) {
    return Json{{"tool_call",
                 {{"name", "write_note"},
                  {"namespace", "mcp__notes"},
                  {"arguments", {{"name", name}, {"text", "hello"}}}}}};
  };
  START_FAKE(
      fake,
      (Json{{"openai", {call("a.txt"), text_reply("Noted."), call("b.txt"), text_reply("Not noted.")}}}));
  ChatCoreOptions options;
  // The text is a TOML table. A dumped JSON string or array of strings also reads as TOML for
  // paths like these, which takes care of quotes and escapes.
  options.home.codex_config_extra =
      "[mcp_servers.notes]\ncommand = " + Json(quarrow_test::python3()).dump() +
      "\nargs = " + Json::array({peers_dir() + "/fake_mcp.py", "--notes", notes.path() + "/notes"}).dump() +
      "\n";
  CodexCore core(fake, std::move(options));

  core.send("tab-1", "m1", "Write a note");
  const std::string id = core.pending_request("m1");
  ASSERT_FALSE(id.empty()) << core.session->errors();
  // Every chunk of the turn is searched and the last block with this id wins, so a card sent more
  // than once is judged in its latest form.
  Json card;
  for (const auto& p : core.chunks("m1"))
    for (const auto& b : blocks_of_kind(p, "approvalRequest"))
      if (b["requestId"] == id) card = b;
  EXPECT_EQ(card["toolName"], "mcpElicitation") << card.dump();
  EXPECT_EQ(card["description"], "Allow the notes MCP server to run tool \"write_note\"?") << card.dump();
  // Server and tool come first, then the call's arguments, one to a line as name and value.
  EXPECT_EQ(card["summary"], "Server: notes\nTool: write_note\nname: a.txt\ntext: hello") << card.dump();
  // Checked before the answer is given: a file here would mean the tool had not waited.
  EXPECT_FALSE(std::filesystem::exists(notes.path() + "/notes/a.txt"));
  EXPECT_EQ(core.answer_approval(id, "allowOnce")["result"], Json({{"applied", true}}));
  const Json done = core.final_chunk("m1");
  EXPECT_EQ(done["finalContent"], "Noted.") << done.dump();
  EXPECT_EQ(quarrow_test::read_file(notes.path() + "/notes/a.txt"), "hello");

  // A no keeps the tool from running, and the model hears it.
  core.send("tab-1", "m2", "Another", {{"transportSession", done["transportSession"]}});
  const std::string again = core.pending_request("m2");
  ASSERT_FALSE(again.empty()) << core.session->errors();
  EXPECT_EQ(core.answer_approval(again, "deny")["result"], Json({{"applied", true}}));
  EXPECT_EQ(core.final_chunk("m2")["finalContent"], "Not noted.");
  EXPECT_FALSE(std::filesystem::exists(notes.path() + "/notes/b.txt"));
  const auto posts = fake.model_requests("openai");
  // Two requests for each turn, so index 3 is the one that takes the refused call's outcome back
  // to the model.
  ASSERT_EQ(posts.size(), 4u);
  EXPECT_EQ(posts[3]["body"].dump().find("Wrote b.txt"), std::string::npos);
}

// Both scripted tool calls are alike, so it does not matter which tab reaches the model first.
// Whatever follows, after a yes or a no, gets the default reply.
TEST(CodexChatTurns, TwoTabsWaitingAtOnceShowTheirOwnRequests) {
  REQUIRE_CLI(Cli::codex);
  START_FAKE(fake, (Json{{"openai", {{{"tool_call", kExecCall}}, {{"tool_call", kExecCall}}}},
                         {"openai_default", text_reply("Answered.")}}));
  CodexCore core(fake);
  core.send("tab-a", "ma", "Write made.txt");
  core.send("tab-b", "mb", "Write made.txt");
  // Both requests are awaited before either is answered; otherwise the two tabs might never wait
  // at the same time.
  const std::string a = core.pending_request("ma");
  const std::string b = core.pending_request("mb");
  // The numbers do not run on across tabs: both ids end in 0 and differ by their message id.
  EXPECT_EQ(a, "ma:0");
  EXPECT_EQ(b, "mb:0");
  EXPECT_EQ(core.answer_approval(a, "allowOnce")["result"], Json({{"applied", true}}));
  EXPECT_EQ(core.final_chunk("ma")["exitCode"], 0);
  EXPECT_TRUE(std::filesystem::exists(core.home.workspace() + "/made.txt"));
  // The other tab still waits for its own answer.
  EXPECT_EQ(core.answer_approval(b, "deny")["result"], Json({{"applied", true}}));
  // A refused command does not fail the turn, which still ends with exit code 0.
  EXPECT_EQ(core.final_chunk("mb")["exitCode"], 0);
}

TEST(CodexChatTurns, StopRightAfterAResumedTurnStarts) {
  REQUIRE_CLI(Cli::codex);
  // A stop that waited for the reply's end would take this long.
  constexpr auto kReplyLength = 120s;
  // The first turn gets a quick reply. The resumed one gets two deltas 120 / 2 = 60 seconds apart,
  // given as 60000 ms, so it is still running when the stop arrives.
  START_FAKE(fake, (Json{{"openai", {text_reply("First.")}},
                         {"openai_default",
                          {{"deltas", {"slow ", "slow "}},
                           {"delta_interval_ms", std::chrono::milliseconds(kReplyLength / 2).count()}}}}));
  CodexCore core(fake);
  core.send("tab-1", "m1", "Hello");
  const Json first = core.final_chunk("m1");
  ASSERT_EQ(first["exitCode"], 0) << first.dump();
  // Taken before the send, so the measured time covers the start of the resumed turn as well as
  // its stop.
  const auto began = std::chrono::steady_clock::now();
  core.send("tab-1", "m2", "Go on", {{"transportSession", first["transportSession"]}});
  // No chunk of m2 is awaited first, so the stop may arrive while the thread is still being
  // resumed.
  const Json stop =
      core.session->call("interrupt_chat_turn", {{"terminalTabId", "tab-1"}, {"messageId", "m2"}});
  EXPECT_EQ(stop["result"]["status"], "accepted") << stop.dump();
  // The wait may last as long as the whole reply, so a stop that comes late still yields a final
  // chunk and it is the time check below that fails.
  const Json done = core.final_chunk("m2", kReplyLength);
  // A stopped turn still sends its final chunk, marked by exit code 130 and the interruptedByUser
  // flag.
  EXPECT_EQ(done["exitCode"], 130) << done.dump();
  EXPECT_EQ(done["interruptedByUser"], true);
  EXPECT_LT(std::chrono::steady_clock::now() - began, quarrow_test::half_of(kReplyLength));
}

TEST(CodexChatTurns, AClosedProviderPortFailsTheTurn) {
  REQUIRE_CLI(Cli::codex);
  const quarrow_test::ClosedLoopbackPort closed;
  // No fake server runs in this test, so the core is given the bare port number.
  CodexCore core(closed.port());
  // A turn that waits on a port nobody serves never ends.
  core.send("tab-1", "m1", "Hello");
  // The limit turns a turn that hangs into a failed test. A final chunk has to arrive even though
  // no model ever answered.
  const Json done = core.final_chunk("m1", 60s);
  ASSERT_TRUE(done.is_object()) << core.session->errors();
  EXPECT_EQ(done["exitCode"], 1) << done.dump();
}

}  // namespace
