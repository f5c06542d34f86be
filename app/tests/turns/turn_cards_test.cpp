// What the cards of a turn say while it runs and after it ends, for the real
// claude, codex and gemini behind quarrow-invoke --session: a command that
// waits for the user, an answered approval, a stopped reply or tool, and a
// streamed thought.

#include <gtest/gtest.h>

#include <filesystem>

#include "chat_core.hpp"
#include "codex_core.hpp"
#include "support/wait.hpp"

namespace {

using namespace quarrow_test::peers;
using namespace std::chrono_literals;

// The block of that kind in the latest streamed list where `pred` holds.
Json streamed_block(ChatCore& core, const std::string& message_id, const std::string& kind,
                    const std::function<bool(const Json&)>& pred, std::chrono::milliseconds limit = 180s) {
  // Holds the whole chunk payload, not the one matching block, so a caller can also check the
  // blocks beside it, such as the command next to its approval request. It stays null when the
  // wait runs out, which is why callers test is_object() before they read from it.
  Json found;
  core.session->wait_event(
      "stream-chunk",
      [&](const Json& p) {
        if (p["messageId"] != message_id) return false;
        // One matching block is enough to end the wait. A chunk whose blocks of this kind all fail
        // `pred` is passed over, so a card that streams first in another state does not stop the
        // search.
        for (const auto& b : blocks_of_kind(p, kind))
          if (pred(b)) {
            found = p;
            return true;
          }
        return false;
      },
      limit);
  return found;
}

// Runs one turn through its approval and compares the card before and after the answer. The
// scripted replies are a Bash call and then the closing text, and the command needs the user's
// answer because the turn is sent with the "default" permission override.
TEST(TurnCards, ClaudeCommandWaitsForTheUserAndTheAnsweredCardKeepsItsText) {
  REQUIRE_CLI(Cli::claude);
  const Json bash = {
      {"name", "Bash"},
      {"arguments", {{"command", "echo approved > made.txt"}, {"description", "Write made.txt"}}}};
  START_FAKE(fake, (Json{{"anthropic", {{{"tool_call", bash}}, {{"text", "Written."}}}}}));
  ChatCore core(fake, "claude");
  core.send("tab-1", "m1", "Write made.txt", {{"permissionOverride", "default"}});
  const Json asked =
      streamed_block(core, "m1", "approvalRequest", [](const Json& b) { return b["state"] == "pending"; });
  ASSERT_TRUE(asked.is_object()) << core.session->errors();
  // The same chunk that carries the pending request must already show the command as waiting, so
  // both blocks are read from one payload and not from two moments of the stream.
  const auto commands = blocks_of_kind(asked, "command");
  ASSERT_EQ(commands.size(), 1u) << asked.dump();
  EXPECT_EQ(commands[0]["status"], "awaiting_approval");
  EXPECT_EQ(commands[0]["command"], "echo approved > made.txt");
  // Kept as a copy from before the answer, because the title and summary of the finished card are
  // compared with it below.
  const Json pending = blocks_of_kind(asked, "approvalRequest")[0];
  EXPECT_EQ(core.answer_approval(pending["requestId"], "allowOnce")["result"], (Json{{"applied", true}}));

  const Json done = core.final_chunk("m1");
  ASSERT_TRUE(done.is_object()) << core.session->errors();
  EXPECT_EQ(done["finalContent"], "Written.");
  const auto approvals = blocks_of_kind(done, "approvalRequest");
  // Exactly one card: the answer has to change the state of the pending card, not add a second one
  // beside it. The assertion also guards the index 0 used on the next lines.
  ASSERT_EQ(approvals.size(), 1u);
  EXPECT_EQ(approvals[0]["state"], "approved");
  EXPECT_EQ(approvals[0]["title"], pending["title"]);
  EXPECT_EQ(approvals[0]["summary"], pending["summary"]);
  // at(0) throws on an empty list, so a final chunk that lost its command block fails the test
  // here.
  EXPECT_EQ(blocks_of_kind(done, "command").at(0)["status"], "completed");
}

// Three turns of one thread use up the four scripted replies in order: m1 takes the command call
// and "Written.", m2 the slow reply in five parts, m3 "Fine.". A turn that made an extra model
// request would shift the replies of the turns after it.
TEST(TurnCards, CodexAnsweredCardKeepsItsTextAndAStoppedReplyIsShownOnce) {
  REQUIRE_CLI(Cli::codex);
  START_FAKE(fake, (Json{{"openai",
                          {{{"tool_call", kExecCall}},
                           text_reply("Written."),
                           {{"deltas",
                             {"First part of the reply. ", "Second part. ", "Third part. ", "Fourth part. ",
                              "Fifth part."}},
                            {"delta_interval_ms", 1500}},
                           text_reply("Fine.")}}}));
  CodexCore core(fake);
  core.send("tab-1", "m1", "Write made.txt");
  const Json asked =
      streamed_block(core, "m1", "approvalRequest", [](const Json& b) { return b["state"] == "pending"; });
  ASSERT_TRUE(asked.is_object()) << core.session->errors();
  // Read before the answer is sent, since the request id is needed to answer and the texts are
  // needed for the comparison with the final card.
  const Json pending = blocks_of_kind(asked, "approvalRequest")[0];
  EXPECT_EQ(core.answer_approval(pending["requestId"], "allowOnce")["result"], (Json{{"applied", true}}));
  const Json written = core.final_chunk("m1");
  ASSERT_TRUE(written.is_object()) << core.session->errors();
  const auto approvals = blocks_of_kind(written, "approvalRequest");
  ASSERT_EQ(approvals.size(), 1u);
  EXPECT_EQ(approvals[0]["state"], "approved");
  EXPECT_EQ(approvals[0]["title"], "Codex wants to run a command");
  EXPECT_EQ(approvals[0]["title"], pending["title"]);
  EXPECT_EQ(approvals[0]["summary"], pending["summary"]);

  // The transport session of the finished turn is handed on, so that m2 continues the thread of
  // m1. m3 does the same with the session that the stopped turn returned.
  core.send("tab-1", "m2", "Tell me more", {{"transportSession", written["transportSession"]}});
  // The Stop must meet a reply that has begun but not ended. With 1500 ms between five parts the
  // reply takes about 6 s, so some 6 s remain once the first part has shown up.
  ASSERT_TRUE(quarrow_test::wait_until(
      [&] { return core.streamed_text("m2").find("First part") != std::string::npos; }, 120s))
      << core.session->errors();
  const Json stop =
      core.session->call("interrupt_chat_turn", {{"terminalTabId", "tab-1"}, {"messageId", "m2"}});
  ASSERT_FALSE(stop.contains("error")) << stop.dump();
  const Json done = core.final_chunk("m2");
  ASSERT_TRUE(done.is_object()) << core.session->errors();
  EXPECT_EQ(done["exitCode"], 130) << done.dump();
  // The partial text can reach the end of the turn by more than one way, from the streamed parts
  // and from a closing message. Counting a phrase shows a doubled text that a plain search for it
  // would miss.
  EXPECT_EQ(count_of(done["finalContent"].get<std::string>(), "First part"), 1u) << done.dump();
  // The text blocks are joined before counting, so a repeat is found even when the two copies sit
  // in separate blocks.
  std::string texts;
  for (const auto& b : blocks_of_kind(done, "text")) texts += b["text"].get<std::string>();
  // At most one, not exactly one: the final blocks may leave the partial text out, but must not
  // hold it twice. The final content and the stream, checked on either side, need exactly one.
  EXPECT_LE(count_of(texts, "First part"), 1u) << done.dump();
  EXPECT_EQ(count_of(core.streamed_text("m2"), "First part"), 1u);

  // The next turn resumes the thread and shows only its own reply.
  core.send("tab-1", "m3", "And now", {{"transportSession", done["transportSession"]}});
  const Json next = core.final_chunk("m3");
  ASSERT_TRUE(next.is_object()) << core.session->errors();
  EXPECT_TRUE(only_the_reply(next, "Fine."));
  EXPECT_EQ(core.streamed_text("m3"), "Fine.");
}

// Stops a turn while its tool runs, after the message before the tool has streamed in full. That
// message must come out once in each place it is shown: the final content, the text blocks and the
// stream.
TEST(TurnCards, CodexStopDuringACommandKeepsTheStreamedMessageOnce) {
  REQUIRE_CLI(Cli::codex);
  const Json sleep_call = {{"name", "exec_command"}, {"arguments", {{"cmd", "touch started.txt; sleep 30"}}}};
  START_FAKE(fake,
             (Json{{"openai", {{{"deltas", {"Let me check ", "the folder."}}, {"tool_call", sleep_call}}}}}));
  CodexCore core(fake);
  core.send("tab-1", "m1", "Check");
  // The command makes started.txt itself before it sleeps for 30 s, so the file proves that the
  // command is running and that the Stop will land inside it.
  ASSERT_TRUE(quarrow_test::wait_until(
      [&] { return std::filesystem::exists(core.home.workspace() + "/started.txt"); }, 120s))
      << core.session->errors();
  const Json stop =
      core.session->call("interrupt_chat_turn", {{"terminalTabId", "tab-1"}, {"messageId", "m1"}});
  ASSERT_FALSE(stop.contains("error")) << stop.dump();
  const Json done = core.final_chunk("m1");
  ASSERT_TRUE(done.is_object()) << core.session->errors();
  EXPECT_EQ(done["exitCode"], 130);
  EXPECT_EQ(done["finalContent"], "Let me check the folder.");
  const auto texts = blocks_of_kind(done, "text");
  // A single block with the whole sentence: the two deltas "Let me check " and "the folder." are
  // neither split over blocks nor repeated when the turn is closed.
  ASSERT_EQ(texts.size(), 1u) << done.dump();
  EXPECT_EQ(texts[0]["text"], "Let me check the folder.");
  EXPECT_EQ(core.streamed_text("m1"), "Let me check the folder.");
}

// Builds a rule that answers streaming gemini requests whose body contains `marker`. `times` is
// written only when given, so two rules can share a marker: the one with times 1 gives the tool
// call, and the one after it answers the follow-up request, which still carries the prompt.
Json gemini_rule(const std::string& marker, Json reply, std::optional<int> times = std::nullopt) {
  Json r = {{"match", {{"dialect", "gemini"}, {"body_contains", marker}, {"stream", true}}},
            {"reply", std::move(reply)}};
  if (times) r["times"] = *times;
  return r;
}

Json gemini_shell(const std::string& command) {
  return {{"tool_call",
           {{"name", "run_shell_command"}, {"arguments", {{"command", command}, {"description", "x"}}}}}};
}

// Three turns in three tabs share one fake, and the CASE word in each prompt picks its rules. Each
// turn is awaited to its final chunk before the next is sent, which keeps the CLIs from
// overlapping.
TEST(TurnCards, GeminiThoughtsCommandsAndAStoppedTool) {
  REQUIRE_CLI(Cli::gemini);
  START_FAKE(
      fake,
      (Json{{"rules",
             {gemini_rule("CASE-THINK",
                          {{"thoughts", {"**Planning the reply**\nI will answer", "briefly and", "well."}},
                           {"text", "Answer."}}),
              gemini_rule("CASE-ASK", gemini_shell("echo Probe-Ran > probe.txt"), 1),
              gemini_rule("CASE-ASK", {{"text", "The probe ran."}}),
              gemini_rule("CASE-STOP", gemini_shell("touch started.txt; sleep 60; touch late.txt"), 1),
              gemini_rule("CASE-STOP", {{"text", "Slept."}})}}}));
  ChatCore core(fake, "gemini");
  // One CLI at a time: gemini CLIs starting together in one HOME wait on
  // each other's lock of its projects file.
  core.send("tab-think", "m1", "CASE-THINK answer briefly");
  const Json thought = core.final_chunk("m1", 180s);
  ASSERT_TRUE(thought.is_object()) << core.session->errors();
  const auto reasoning = blocks_of_kind(thought, "reasoning");
  ASSERT_EQ(reasoning.size(), 1u) << thought.dump();
  EXPECT_EQ(reasoning[0]["text"], "**Planning the reply**\nI will answer briefly and well.")
      << thought.dump();

  core.send("tab-ask", "m2", "CASE-ASK run the probe", {{"permissionOverride", "default"}});
  const Json asked =
      streamed_block(core, "m2", "approvalRequest", [](const Json& b) { return b["state"] == "pending"; });
  ASSERT_TRUE(asked.is_object()) << core.session->errors();
  const Json pending = blocks_of_kind(asked, "approvalRequest")[0];
  // The command as the model gave it, not upper-cased or replaced by its kind.
  EXPECT_NE(pending["title"].get<std::string>().find("echo Probe-Ran > probe.txt"), std::string::npos)
      << pending.dump();
  EXPECT_EQ(core.answer_approval(pending["requestId"], "allowOnce")["result"], (Json{{"applied", true}}));
  const Json ran = core.final_chunk("m2", 180s);
  ASSERT_TRUE(ran.is_object()) << core.session->errors();
  EXPECT_EQ(ran["finalContent"], "The probe ran.");
  const auto approvals = blocks_of_kind(ran, "approvalRequest");
  ASSERT_EQ(approvals.size(), 1u);
  EXPECT_EQ(approvals[0]["state"], "approved");
  EXPECT_EQ(approvals[0]["title"], pending["title"]);
  const auto tools = blocks_of_kind(ran, "tool");
  ASSERT_EQ(tools.size(), 1u) << ran.dump();
  // The tool card has to name the full command as well, just as the approval title did, so the
  // user can match the two cards.
  EXPECT_NE(tools[0]["tool"].get<std::string>().find("echo Probe-Ran > probe.txt"), std::string::npos);
  EXPECT_EQ(tools[0]["status"], "completed");

  // This turn is sent with "yolo" because nobody answers an approval in it: the command has to
  // start by itself for started.txt to appear.
  core.send("tab-stop", "m3", "CASE-STOP sleep a while", {{"permissionOverride", "yolo"}});
  ASSERT_TRUE(quarrow_test::wait_until(
      [&] { return std::filesystem::exists(core.home.workspace() + "/started.txt"); }, 180s))
      << core.session->errors();
  const Json stop =
      core.session->call("interrupt_chat_turn", {{"terminalTabId", "tab-stop"}, {"messageId", "m3"}});
  ASSERT_FALSE(stop.contains("error")) << stop.dump();
  const Json stopped = core.final_chunk("m3", 180s);
  ASSERT_TRUE(stopped.is_object()) << core.session->errors();
  EXPECT_EQ(stopped["exitCode"], 130) << stopped.dump();
  // Goes through every chunk of the turn, not just the last: a card that flashed "completed"
  // before it turned to "interrupted" would fail here.
  for (const auto& p : core.chunks("m3"))
    for (const auto& b : blocks_of_kind(p, "tool")) EXPECT_NE(b["status"], "completed") << b.dump();
  const auto stopped_tools = blocks_of_kind(stopped, "tool");
  ASSERT_EQ(stopped_tools.size(), 1u) << stopped.dump();
  EXPECT_EQ(stopped_tools[0]["status"], "interrupted");
  // late.txt is made only after the 60 s sleep, so its absence shows that the command line had not
  // run to its end when the turn closed.
  EXPECT_FALSE(std::filesystem::exists(core.home.workspace() + "/late.txt"));
}

}  // namespace
