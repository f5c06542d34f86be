// Claude chat turns as the page runs them: send_chat_message and the other
// chat commands through quarrow-invoke --session, the real claude behind the
// core, the loopback fake model server behind claude.

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "peers/invoke_session.hpp"
#include "peers/offline_invoke.hpp"
#include "peers/peer_support.hpp"
#include "support/programs.hpp"
#include "support/time_bound.hpp"
#include "support/wait.hpp"

namespace {

using namespace quarrow_test::peers;
using namespace std::chrono_literals;
using quarrow_test::QuarrowInvoke;
using quarrow_test::read_file;

// One core with the CLIs of the offline HOME, its data folder its own.
struct ClaudeCore {
  // The order matters: the offline environment is in place before the first call, and the settings
  // file is written before the session starts, so its core finds the new limit. A limit of 0
  // leaves the settings alone.
  explicit ClaudeCore(const FakeModels& fake, std::uint64_t process_timeout_ms = 0) : home(fake) {
    use_offline_home(invoke, home);
    if (process_timeout_ms) {
      // The idle limit of Claude turns comes from the settings.
      Json settings = Json::parse(invoke.call("get_settings", "{}").out);
      // Changing one member of the complete settings and writing them all back leaves the others
      // as they were.
      settings["processTimeoutMs"] = process_timeout_ms;
      quarrow_test::write_file(invoke.data_dir() + "/settings.json", settings.dump());
    }
    session.emplace(invoke.env(), home.workspace());
  }

  // The members of extra replace those of the same name or are added, so a test names just what
  // differs, such as another terminalTabId.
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
    // An answer that carries an error has no result; the null default then differs from the id and
    // the check prints the whole answer. A failed ASSERT leaves this helper alone and the test
    // goes on, so tests check the final chunk as well.
    const Json answer = session->call("send_chat_message", {{"request", request(message_id, prompt, extra)}});
    ASSERT_EQ(answer.value("result", Json()), message_id) << answer.dump() << session->errors();
  }

  // The final chunk of the message, and its line index.
  std::pair<Json, std::size_t> final_chunk(const std::string& message_id,
                                           std::chrono::milliseconds limit = 90s) {
    auto at = session->wait_event(
        "stream-chunk", [&](const Json& p) { return p["messageId"] == message_id && p["done"] == true; },
        limit);
    // A timeout gives null and index 0. The index counts only when the payload is an object, so
    // callers test that first.
    if (!at) return {Json(), 0};
    return {session->lines()[*at]["payload"], *at};
  }

  // Joins the text of every chunk, the final one included. It equals the reply only as long as the
  // final chunk does not repeat the text and no chunk replaces what came before.
  std::string streamed_text(const std::string& message_id) {
    std::string text;
    for (const auto& l : session->lines())
      if (l.value("event", "") == "stream-chunk" && l["payload"]["messageId"] == message_id)
        text += l["payload"]["chunk"].get<std::string>();
    return text;
  }

  // The approval block of the message once it is in that state.
  Json approval(const std::string& message_id, const std::string& state,
                std::chrono::milliseconds limit = 90s) {
    Json found;
    // The matching block is copied out from inside the predicate, so the returned line index is
    // not needed. After a timeout the copy is still null, which callers test with is_object().
    session->wait_event(
        "stream-chunk",
        [&](const Json& p) {
          // Not every chunk has blocks, and a const Json must not be indexed with a member it
          // lacks, so contains is asked first.
          if (p["messageId"] != message_id || !p.contains("blocks")) return false;
          for (const auto& b : p["blocks"])
            if (b.value("kind", "") == "approvalRequest" && b.value("state", "") == state) {
              found = b;
              return true;
            }
          return false;
        },
        limit);
    return found;
  }

  // The result holds applied, which is false when no request with that id is waiting any more.
  Json respond(const std::string& request_id, const std::string& decision) {
    return session->call("respond_assistant_approval",
                         {{"request", {{"requestId", request_id}, {"decision", decision}}}});
  }

  OfflineHome home;
  QuarrowInvoke invoke;
  // Empty until the constructor has prepared the environment and the settings that the session
  // starts with. Being the last member it is destroyed first, while the HOME and the data folder
  // are still there.
  std::optional<InvokeSession> session;
};

TEST(ClaudeChatTurns, AReplyStreamsIsRecordedAndTheNextTurnResumesIt) {
  REQUIRE_CLI(Cli::claude);
  // The scripted replies are used up in order, one for each model request: the first turn gets the
  // three pieces, the second turn the pelican text.
  START_FAKE(fake,
             (Json{{"anthropic",
                    {{{"deltas", {"Hello", " from", " the fake"}}, {"usage", {{"input", 12}, {"output", 7}}}},
                     {{"text", "You said pelican."}}}}}));
  ClaudeCore core(fake);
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
  // The file is read right after the final chunk without waiting, so the turn must be on disk
  // before that chunk is sent.
  ASSERT_EQ(context["conversationHistory"].size(), 1u);
  EXPECT_EQ(context["conversationHistory"][0]["userPrompt"], "Remember pelican");
  EXPECT_EQ(context["conversationHistory"][0]["agentId"], "claude");
  // The search starts one line after the final chunk, so an app-state event from earlier in the
  // session does not count.
  EXPECT_TRUE(core.session->wait_event(
      "app-state", [](const Json&) { return true; }, 10s, at + 1));
  // The prompt went out framed.
  const auto posts = fake.model_requests("anthropic");
  ASSERT_EQ(posts.size(), 1u);
  // The body is searched as dumped JSON, where a line break appears as a backslash and an n; hence
  // the doubled backslash.
  EXPECT_NE(posts[0]["body"].dump().find("--- User request ---\\nRemember pelican"), std::string::npos);

  // Handing back the session of the first answer is what makes this turn a continuation: the
  // thread id stays the same, and the model receives the earlier prompt again.
  core.send("m2", "What did I say?", {{"transportSession", done["transportSession"]}});
  auto [second, second_at] = core.final_chunk("m2");
  ASSERT_TRUE(second.is_object());
  EXPECT_EQ(second["finalContent"], "You said pelican.");
  EXPECT_EQ(second["transportSession"]["threadId"], done["transportSession"]["threadId"]);
  const auto again = fake.model_requests("anthropic");
  ASSERT_EQ(again.size(), 2u);
  EXPECT_NE(again[1]["body"]["messages"].dump().find("Remember pelican"), std::string::npos);
}

// The file shows from outside whether the command ran. The echo ends its output with a line break,
// so the content to expect is "approved\n".
const Json kWriteFile = {
    {"name", "Bash"},
    {"arguments", {{"command", "echo approved > made.txt"}, {"description", "Write made.txt"}}}};
// Claude asks before shell commands only in its default mode.
const Json kAsk = {{"permissionOverride", "default"}};

// Each of the five turns uses two scripted replies: the tool call, then the text that follows the
// decision. The turns must therefore run one after the other, since a turn that made one request
// more would shift every later reply.
TEST(ClaudeChatTurns, ApprovalsAllowOnceDenyAndAllowAlways) {
  REQUIRE_CLI(Cli::claude);
  START_FAKE(fake, (Json{{"anthropic",
                          {{{"tool_call", kWriteFile}},
                           {{"text", "Written."}},
                           {{"tool_call", kWriteFile}},
                           {{"text", "Not written."}},
                           {{"tool_call", kWriteFile}},
                           {{"text", "Written for the tab."}},
                           {{"tool_call", kWriteFile}},
                           {{"text", "Written without asking."}},
                           {{"tool_call", kWriteFile}},
                           {{"text", "Asked again."}}}}}));
  ClaudeCore core(fake);
  const std::string made = core.home.workspace() + "/made.txt";

  core.send("once", "Write made.txt", kAsk);
  // The request id exists only in the streamed block, so the test has to see the pending block
  // before it can answer.
  const Json pending = core.approval("once", "pending");
  ASSERT_TRUE(pending.is_object()) << core.session->errors();
  EXPECT_EQ(core.respond(pending["requestId"], "allowOnce")["result"], (Json{{"applied", true}}));
  auto [once, once_at] = core.final_chunk("once");
  EXPECT_EQ(once["finalContent"], "Written.");
  // The request shows up a second time in the stream, now as approved, so the page can update the
  // block it already shows.
  EXPECT_TRUE(core.approval("once", "approved").is_object());
  EXPECT_EQ(read_file(made), "approved\n");
  // A second answer to the same request finds nothing.
  EXPECT_EQ(core.respond(pending["requestId"], "deny")["result"], (Json{{"applied", false}}));
  // Removed so that the next turn starts without the file; otherwise the check after the denial
  // would see the one made here.
  std::filesystem::remove(made);

  core.send("deny", "Write made.txt", kAsk);
  const Json asked = core.approval("deny", "pending");
  ASSERT_TRUE(asked.is_object());
  EXPECT_EQ(core.respond(asked["requestId"], "deny")["result"], (Json{{"applied", true}}));
  auto [denied, denied_at] = core.final_chunk("deny");
  EXPECT_EQ(denied["finalContent"], "Not written.");
  EXPECT_FALSE(std::filesystem::exists(made));
  // Index 3 is the fourth request: the first turn made 0 and 1, and the denied turn made 2 with
  // the tool call and 3 with its outcome. The refusal text therefore reached the model.
  EXPECT_NE(fake.model_requests("anthropic")[3]["body"].dump().find("Permission denied by user."),
            std::string::npos);

  core.send("always", "Write made.txt", kAsk);
  const Json first = core.approval("always", "pending");
  ASSERT_TRUE(first.is_object());
  EXPECT_EQ(core.respond(first["requestId"], "allowAlways")["result"], (Json{{"applied", true}}));
  EXPECT_EQ(core.final_chunk("always").first["finalContent"], "Written for the tab.");
  std::filesystem::remove(made);

  // The tab is automatic now: the next request is answered without a block.
  core.send("auto", "Write made.txt", kAsk);
  // Nobody answers in this turn. If it did ask, no final chunk would come and the wait would end
  // with null after 90 seconds.
  auto [automatic, auto_at] = core.final_chunk("auto");
  EXPECT_EQ(automatic["finalContent"], "Written without asking.");
  EXPECT_EQ(read_file(made), "approved\n");
  for (const auto& b : automatic["blocks"]) EXPECT_NE(b.value("kind", ""), "approvalRequest") << b.dump();

  // Taking the tab back to manual undoes the earlier allowAlways, so the same command in the same
  // tab has to ask again.
  EXPECT_EQ(core.session->call("set_tab_tool_approval_mode",
                               {{"request", {{"terminalTabId", "tab-1"}, {"mode", "manual"}}}})["result"],
            Json());
  core.send("manual", "Write made.txt", kAsk);
  const Json again = core.approval("manual", "pending");
  ASSERT_TRUE(again.is_object());
  EXPECT_EQ(core.respond(again["requestId"], "allowOnce")["result"], (Json{{"applied", true}}));
  EXPECT_EQ(core.final_chunk("manual").first["finalContent"], "Asked again.");
}

// Stopping the turn: whatever it was doing, the message ends as interrupted
// by the user and no claude process is left.
TEST(ClaudeChatTurns, StopWhileStreamingAndWhileAnApprovalWaits) {
  // The two stops hit a turn in different states: one while text is coming in, the other while the
  // CLI is held by an unanswered request. Both must end with the same exit code and the same flag.
  REQUIRE_CLI(Cli::claude);
  // A stop that waited for the reply's end would take this long.
  constexpr auto kReplyLength = 60s;
  // 600 pieces spread over 60 seconds come 100 ms apart, so the reply is still far from its end
  // when the stop arrives.
  std::vector<std::string> pieces(600, "word ");
  START_FAKE(
      fake,
      (Json{{"anthropic",
             {{{"deltas", pieces},
               {"delta_interval_ms", (std::chrono::milliseconds(kReplyLength) / pieces.size()).count()}},
              {{"tool_call", kWriteFile}}}}}));
  ClaudeCore core(fake);

  core.send("streaming", "Talk", kAsk);
  // Waiting for the first piece of text makes sure that the CLI is running and the reply has
  // begun; a stop sent sooner would test the start of the turn instead.
  ASSERT_TRUE(core.session->wait_event(
      "stream-chunk", [](const Json& p) { return p["messageId"] == "streaming" && p["chunk"] != ""; }, 90s));
  const auto asked = std::chrono::steady_clock::now();
  const Json stop =
      core.session->call("interrupt_chat_turn", {{"terminalTabId", "tab-1"}, {"messageId", "streaming"}});
  // pending is false because a process is already attached to the turn, so the stop does not have
  // to wait for one.
  EXPECT_EQ(stop["result"], (Json{{"status", "accepted"}, {"accepted", true}, {"pending", false}}));
  auto [streamed, streamed_at] = core.final_chunk("streaming", kReplyLength);
  ASSERT_TRUE(streamed.is_object());
  // The clock started before the stop was sent. A stop that let the reply run out would need
  // nearly the full length, so staying under half of it shows that the stream was cut.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, quarrow_test::half_of(kReplyLength));
  EXPECT_EQ(streamed["exitCode"], 130);
  EXPECT_EQ(streamed["interruptedByUser"], true);
  // What had streamed before the stop stays in the message.
  EXPECT_NE(streamed["finalContent"].get<std::string>().find("word"), std::string::npos);

  core.send("waiting", "Write made.txt", kAsk);
  ASSERT_TRUE(core.approval("waiting", "pending").is_object());
  const Json stop_wait =
      core.session->call("interrupt_chat_turn", {{"terminalTabId", "tab-1"}, {"messageId", "waiting"}});
  EXPECT_EQ(stop_wait["result"]["status"], "accepted");
  const Json waited = core.final_chunk("waiting").first;
  ASSERT_TRUE(waited.is_object());
  EXPECT_EQ(waited["exitCode"], 130);
  EXPECT_EQ(waited["interruptedByUser"], true);
  // The stop must not count as consent: the command that was waiting for approval never runs.
  EXPECT_FALSE(std::filesystem::exists(core.home.workspace() + "/made.txt"));
  // The worker unregisters the turn just after the final chunk; a stop asked
  // meanwhile finds its interrupt already sent and changes nothing.
  EXPECT_TRUE(quarrow_test::wait_until(
      [&] {
        return core.session->call("interrupt_chat_turn", {{"terminalTabId", "tab-1"},
                                                          {"messageId", "waiting"}})["result"]["status"] ==
               "notRunning";
      },
      10s));
  core.session->close();  // the core runs in the same HOME
  EXPECT_TRUE(home_processes_gone(core.home.home()));
}

TEST(ClaudeChatTurns, TheIdleLimitEndsAStalledTurnButNotAWaitForTheUser) {
  REQUIRE_CLI(Cli::claude);
  START_FAKE(
      fake,
      (Json{{"anthropic", {{{"tool_call", kWriteFile}}, {{"text", "Done."}}, {{"stall", "after_start"}}}}}));
  // The CLI's start prints nothing: a loaded machine's start stays under half of it.
  constexpr auto kIdleLimit = 30s;
  // The limit goes into the settings in milliseconds, 30000, and comes back in the timeout text
  // checked below.
  ClaudeCore core(fake, std::chrono::milliseconds(kIdleLimit).count());

  core.send("ask", "Write made.txt", kAsk);
  const Json pending = core.approval("ask", "pending");
  ASSERT_TRUE(pending.is_object());
  // 36 seconds without output, more than the limit allows. That the answer still applies and the
  // turn completes shows that time spent waiting for the user does not use up the limit.
  std::this_thread::sleep_for(kIdleLimit + 6s);  // past the limit and two watchdog checks
  EXPECT_EQ(core.respond(pending["requestId"], "allowOnce")["result"], (Json{{"applied", true}}));
  EXPECT_EQ(core.final_chunk("ask").first["finalContent"], "Done.");

  core.send("stall", "Wait");
  // The limit counts from the last output and not from the send, so twice its length leaves room
  // for the CLI's start.
  auto [stalled, at] = core.final_chunk("stall", 2 * kIdleLimit);
  ASSERT_TRUE(stalled.is_object());
  // The code is 1 and not the 130 of a stop, and the user flag stays false: a timeout counts as a
  // failure of the turn.
  EXPECT_EQ(stalled["exitCode"], 1);
  EXPECT_EQ(stalled["contentFormat"], "log");
  EXPECT_EQ(stalled["finalContent"], "Claude CLI idle timed out after 30000ms without output");
  EXPECT_EQ(stalled["interruptedByUser"], false);
  core.session->close();  // the core runs in the same HOME
  EXPECT_TRUE(home_processes_gone(core.home.home()));
}

// Every model request gets the same default reply, so it does not matter which of the two tabs
// reaches the server first.
TEST(ClaudeChatTurns, AGoneSessionRunsFreshAndTurnsOfTwoTabsRunTogether) {
  REQUIRE_CLI(Cli::claude);
  START_FAKE(
      fake,
      (Json{{"anthropic_default", {{"deltas", {"one ", "two ", "three"}}, {"delta_interval_ms", 300}}}}));
  ClaudeCore core(fake);

  // The id has the right form, but the new HOME holds no session under it, so there is nothing to
  // resume.
  Json gone = {
      {"cliId", "claude"}, {"kind", "claude-cli"}, {"threadId", "00000000-0000-4000-8000-000000000000"}};
  core.send("fresh", "Hello", {{"transportSession", gone}});
  auto [fresh, fresh_at] = core.final_chunk("fresh");
  ASSERT_TRUE(fresh.is_object());
  EXPECT_EQ(fresh["exitCode"], 0);
  EXPECT_EQ(fresh["finalContent"], "one two three");
  // The turn reports the session it really ran in, not the one that was asked for, so the next
  // turn can resume that.
  EXPECT_NE(fresh["transportSession"]["threadId"], gone["threadId"]);

  // send returns as soon as the turn is accepted, so the second goes out without waiting for the
  // first to end. The pauses of 300 ms between the pieces stretch both replies.
  core.send("a", "First");
  core.send("b", "Second", {{"terminalTabId", "tab-2"}});
  auto [a, a_at] = core.final_chunk("a");
  // The order of these two waits does not matter: a final chunk that has already arrived is found
  // among the session's recorded lines.
  auto [b, b_at] = core.final_chunk("b");
  EXPECT_EQ(a["finalContent"], "one two three");
  EXPECT_EQ(b["finalContent"], "one two three");
  // Two tabs must not share a conversation, so each turn has to get a thread of its own.
  EXPECT_NE(a["transportSession"]["threadId"], b["transportSession"]["threadId"]);
}

// Each request here is refused with a text of its own, and together they pin the order of the
// checks. No model server is needed because no turn gets as far as a CLI.
TEST(ChatTurnStart, RefusalsBeforeAnythingIsRegistered) {
  QuarrowInvoke invoke;
  invoke.env()["PATH"] = "/usr/bin:/bin";  // no CLI installed
  InvokeSession session(invoke.env(), invoke.project_dir());
  // Gives the error text, or an empty string when the turn was accepted, so an unexpected success
  // shows up as a mismatch.
  const auto send = [&](const std::string& cli, const std::string& prompt, Json extra = Json::object()) {
    Json r = {{"cliId", cli},       {"terminalTabId", "t"},
              {"workspaceId", ""},  {"assistantMessageId", "m"},
              {"prompt", prompt},   {"projectRoot", invoke.project_dir()},
              {"projectName", "p"}, {"writeMode", true},
              {"planMode", false},  {"fastMode", false}};
    r.update(extra);
    return session.call("send_chat_message", {{"request", r}}).value("error", "");
  };
  EXPECT_EQ(send("claude", "hi"), "claude CLI not found");
  EXPECT_EQ(send("Codex", "hi"), "Codex CLI not found");
  // This CLI is unknown as well, but the answer is about the attachment, so that check comes
  // first.
  EXPECT_EQ(send("other", "hi", {{"imageAttachments", {"/a.png"}}}),
            "Only Codex, Claude Code, and Gemini currently support image attachments.");
  // The flag and its value are not taken for the objective, so nothing is left of it.
  EXPECT_EQ(send("codex", "/goal --tokens 50k"), "Goal objective must not be empty.");
  // A workspace whose folder went says so, not that its CLI failed to start there.
  const std::string gone = invoke.project_dir() + "/gone";
  // None of these CLIs is installed here either, yet the answer names the folder: the workspace is
  // checked before the program is looked up.
  for (const char* cli : {"claude", "codex", "gemini"})
    EXPECT_EQ(send(cli, "hi", {{"projectRoot", gone}}),
              "工作区目录 " + gone + " 已不存在；请打开一个存在的目录。")
        << cli;
  // A path that exists but is a plain file gets a different message from a folder that is gone.
  quarrow_test::write_file(invoke.project_dir() + "/plain.txt", "x");
  EXPECT_EQ(send("claude", "hi", {{"projectRoot", invoke.project_dir() + "/plain.txt"}}),
            "工作区路径 " + invoke.project_dir() + "/plain.txt 不是目录。");
  // The orchestration command starts turns by another way, so it has to make the same folder check
  // itself and answer with the same text.
  const Json orchestration = session.call("run_auto_orchestration", {{"request",
                                                                      {{"terminalTabId", "t"},
                                                                       {"workspaceId", ""},
                                                                       {"assistantMessageId", "m2"},
                                                                       {"prompt", "hi"},
                                                                       {"projectRoot", gone},
                                                                       {"projectName", "p"},
                                                                       {"planMode", false},
                                                                       {"fastMode", false}}}});
  EXPECT_EQ(orchestration.value("error", ""), "工作区目录 " + gone + " 已不存在；请打开一个存在的目录。")
      << orchestration.dump();
  // All the refused sends used this tab and message id. Finding nothing to stop shows that none of
  // them left a turn registered.
  EXPECT_EQ(session.call("interrupt_chat_turn", {{"terminalTabId", "t"}, {"messageId", "m"}})["result"],
            (Json{{"status", "notRunning"}, {"accepted", false}, {"pending", false}}));
}

TEST(ClaudeChatTurns, ASkillMentionBecomesTheSlashCommandAndAGoalIsATurnOfItsTab) {
  REQUIRE_CLI(Cli::claude);
  START_FAKE(fake, (Json{{"anthropic_default", {{"text", "Deployed."}}}}));
  ClaudeCore core(fake);
  // The skill has to be in the workspace before the turn is sent, since the mention is matched to
  // it while the prompt is composed.
  std::filesystem::create_directories(core.home.workspace() + "/.claude/skills/deploy");
  quarrow_test::write_file(core.home.workspace() + "/.claude/skills/deploy/SKILL.md",
                           "---\nname: deploy\ndescription: Ships the build\n---\nShip it.\n");
  core.send("skill", "$deploy now");
  ASSERT_TRUE(core.final_chunk("skill").first.is_object());
  const Json context = Json::parse(read_file(core.invoke.data_dir() + "/context.json"));
  // "$deploy now" is split in two: the mention becomes the slash command at the very front, where
  // Claude looks for one, and only "now" is left as the user request at the end of the frame.
  const std::string composed = context["conversationHistory"][0]["composedPrompt"];
  EXPECT_TRUE(composed.starts_with("/deploy You are operating inside Quarrow.\n")) << composed;
  EXPECT_TRUE(composed.ends_with("--- User request ---\nnow")) << composed;

  // A Codex goal command is a turn of its tab like any other: it ends, and
  // then no turn is left running there.
  const Json goal =
      core.session->call("send_chat_message",
                         {{"request", core.request("goal", "/goal Ship the parser", {{"cliId", "codex"}})}});
  // The same request with only cliId changed, so the goal runs in tab-1 like the Claude turn
  // before it, and the answer is again the message id.
  EXPECT_EQ(goal["result"], "goal") << goal.dump();
  // Only the end of the turn is asked for here; whether the goal succeeded is left open.
  ASSERT_TRUE(core.final_chunk("goal").first.is_object()) << core.session->errors();
  EXPECT_EQ(core.session->call("list_running_turns", Json::object())["result"], Json::array());
}

}  // namespace
