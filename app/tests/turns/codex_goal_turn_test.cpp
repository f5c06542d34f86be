// Codex "/goal" commands as the page sends them, through quarrow-invoke
// --session with the real codex and the loopback fake model server: a goal
// runs one turn and is paused again, so nothing runs on unwatched.

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "codex_core.hpp"

namespace {

using namespace quarrow_test::peers;
using namespace std::chrono_literals;

// The goal block of a final chunk.
Json goal_block(const Json& done) {
  for (const auto& b : done["blocks"])
    if (b["kind"] == "codexGoal") return b;
  // A null Json gives null for a key looked up in it, so a missing goal block fails the caller's
  // comparison and does not throw.
  return Json();
}

// Counts the requests so far. The tests compare two counts to tell whether a goal ran on without
// being asked.
std::size_t model_calls(const FakeModels& fake) { return fake.model_requests("openai").size(); }

TEST(CodexGoalTurns, AGoalRunsOneTurnAndIsPausedAgain) {
  REQUIRE_CLI(Cli::codex);
  // The second reply is there for a goal turn that codex may begin before the pause takes hold.
  // Its text must not end up as the reply to g1.
  START_FAKE(fake, (Json{{"openai", {text_reply("Note written."), text_reply("Extra goal turn.")}},
                         {"openai_default", text_reply("Later turn.")}}));
  CodexCore core(fake);
  core.send("tab-1", "g1", "/goal write the note");
  const Json set = core.final_chunk("g1");
  ASSERT_TRUE(set.is_object()) << core.session->errors();
  EXPECT_EQ(set["exitCode"], 0) << set.dump();
  EXPECT_EQ(set["finalContent"], "Note written.");
  EXPECT_EQ(goal_block(set)["status"], "paused") << set.dump();
  EXPECT_EQ(goal_block(set)["objective"], "write the note");
  // The continuation and at most one interrupted turn reached the model.
  const std::size_t after_goal = model_calls(fake);
  EXPECT_GE(after_goal, 1u);
  EXPECT_LE(after_goal, 2u);
  // A goal that was still active would send further requests during this wait, and the count would
  // rise.
  std::this_thread::sleep_for(6s);
  EXPECT_EQ(model_calls(fake), after_goal);

  const Json session = set["transportSession"];
  core.send("tab-1", "g2", "/goal", {{"transportSession", session}});
  const Json shown = core.final_chunk("g2");
  EXPECT_EQ(shown["finalContent"].get<std::string>().rfind("Status: Paused", 0), 0u) << shown.dump();
  // Showing the goal costs no model request.
  EXPECT_EQ(model_calls(fake), after_goal);

  // An ordinary turn resumes the thread without running the goal.
  core.send("tab-1", "m1", "Hello", {{"transportSession", session}});
  // The text is not checked because it can be either of two: the extra goal reply if nothing used
  // it yet, or else the default one.
  const Json ordinary = core.final_chunk("m1");
  EXPECT_EQ(ordinary["exitCode"], 0) << ordinary.dump();
  std::this_thread::sleep_for(2s);
  // Exactly one request belongs to the ordinary turn; the wait before gives a goal set running by
  // the resume time to show itself.
  EXPECT_EQ(model_calls(fake), after_goal + 1);

  core.send("tab-1", "g3", "/goal resume", {{"transportSession", ordinary["transportSession"]}});
  const Json resumed = core.final_chunk("g3");
  EXPECT_EQ(resumed["exitCode"], 0) << resumed.dump();
  // Both scripted replies are used up by now, whether or not an extra goal turn ran, so this has
  // to be the default.
  EXPECT_EQ(resumed["finalContent"], "Later turn.");
  EXPECT_EQ(goal_block(resumed)["status"], "paused");
  const std::size_t after_resume = model_calls(fake);
  // Counted from the first goal: one request for the ordinary turn and one for the resumed goal
  // make two, and an interrupted extra turn may add a third.
  EXPECT_GE(after_resume, after_goal + 2);
  EXPECT_LE(after_resume, after_goal + 3);

  core.send("tab-1", "g4", "/goal clear", {{"transportSession", resumed["transportSession"]}});
  EXPECT_EQ(core.final_chunk("g4")["finalContent"], "Goal cleared.");
  // The same command again, now with nothing left to clear: that is reported as a normal reply.
  core.send("tab-1", "g5", "/goal clear", {{"transportSession", resumed["transportSession"]}});
  const Json none = core.final_chunk("g5");
  EXPECT_EQ(none["finalContent"], "No goal is currently set.\nUse /goal <objective> to create one.");
  EXPECT_EQ(goal_block(none)["message"], "No goal to clear.");
  // Neither clear reached the model.
  EXPECT_EQ(model_calls(fake), after_resume);
}

// A goal's turn holds its tab as any turn does: a send beside it is refused,
// and the tab is free once the page heard of its end.
TEST(CodexGoalTurns, AGoalHoldsItsTabToOneTurn) {
  REQUIRE_CLI(Cli::codex);
  // Four deltas 400 ms apart keep the turn going while the list is read and the second send is
  // tried.
  const Json slow = {{"deltas", {"Goal ", "work ", "in ", "steps."}}, {"delta_interval_ms", 400}};
  START_FAKE(fake, (Json{{"openai", {slow}}, {"openai_default", text_reply("Next turn.")}}));
  CodexCore core(fake);
  core.send("tab-1", "g1", "/goal write the note");
  // Text from g1 proves that its turn is really running; chunks without text do not count.
  ASSERT_TRUE(core.session->wait_event(
      "stream-chunk",
      [](const Json& p) { return p["messageId"] == "g1" && !p["chunk"].get<std::string>().empty(); }, 120s))
      << core.session->errors();
  const Json listed = core.session->call("list_running_turns", Json::object())["result"];
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  EXPECT_EQ(listed[0]["messageId"], "g1");
  // Uses submit because the call is meant to fail and its error is what gets checked.
  const Json refused = core.submit("tab-1", "m2", "Beside it");
  EXPECT_EQ(refused.value("error", Json()), "A reply is still running in this tab.") << refused.dump();
  const Json goal = core.final_chunk("g1");
  ASSERT_TRUE(goal.is_object()) << core.session->errors();
  EXPECT_TRUE(core.chunks("m2").empty()) << "the refused send streamed";
  // Sent as soon as the final chunk of g1 is in, with no pause, so the tab must already be free by
  // then.
  core.send("tab-1", "m3", "Next", {{"transportSession", goal["transportSession"]}});
  EXPECT_TRUE(core.final_chunk("m3").is_object()) << core.session->errors();
}

TEST(CodexGoalTurns, ABudgetAndPlanMode) {
  REQUIRE_CLI(Cli::codex);
  START_FAKE(fake, (Json{{"openai_default", text_reply("Planned.")}}));
  CodexCore core(fake);
  // Plan mode waits for no turn, and the goal does not run on.
  core.send("tab-1", "g1", "/goal --tokens 2.5k draft a plan", {{"planMode", true}});
  const Json set = core.final_chunk("g1");
  EXPECT_EQ(set["exitCode"], 0) << set.dump();
  // The budget 2.5k is 2.5 times 1000.
  EXPECT_EQ(goal_block(set)["tokenBudget"], 2500) << set.dump();
  EXPECT_EQ(goal_block(set)["status"], "paused") << set.dump();
  // The reply is the report on the goal, not the model's text.
  EXPECT_NE(set["finalContent"].get<std::string>().find("Objective: draft a plan"), std::string::npos);
  const std::size_t after_goal = model_calls(fake);
  // Codex may or may not have started a goal turn before the pause, so zero and one are both
  // right.
  EXPECT_LE(after_goal, 1u);
  core.send("tab-1", "m1", "Hello", {{"transportSession", set["transportSession"]}});
  EXPECT_EQ(core.final_chunk("m1")["finalContent"], "Planned.");
  std::this_thread::sleep_for(2s);
  // Measured against the count after the goal, so the result does not depend on which of the two
  // happened.
  EXPECT_EQ(model_calls(fake), after_goal + 1);
}

TEST(CodexGoalTurns, FailuresAndRefusals) {
  REQUIRE_CLI(Cli::codex);
  // The script is empty because nothing in this test should reach the model, as the last check
  // confirms.
  START_FAKE(fake, Json::object());
  CodexCore core(fake);
  // A bad budget is refused in the answer to the call itself, before any turn begins.
  const Json refused = core.submit("tab-1", "g0", "/goal --tokens 0 x");
  EXPECT_EQ(refused.value("error", ""), "Invalid token budget '0'.") << refused.dump();

  // This one is a valid command, so it is accepted as a turn and fails later, in its final chunk:
  // there is no session whose goal it could pause.
  core.send("tab-1", "g1", "/goal pause");
  const Json done = core.final_chunk("g1");
  const std::string error = "No active Codex session. Use /goal <objective> first.";
  EXPECT_EQ(done["exitCode"], 1);
  EXPECT_EQ(done["finalContent"], error);
  EXPECT_EQ(done["contentFormat"], "log");
  EXPECT_EQ(done["interruptedByUser"], false);
  // Only the error: no "Pausing Codex goal…" card left loading above it.
  EXPECT_EQ(done["blocks"], Json::array({Json({{"kind", "status"}, {"level", "error"}, {"text", error}})}))
      << done["blocks"].dump();
  // With no model request there is nothing to count, and the key is left out altogether.
  EXPECT_FALSE(done.contains("promptTokens"));
  EXPECT_EQ(done["transportSession"]["permissionMode"], "workspace-write");
  EXPECT_EQ(model_calls(fake), 0u);
}

TEST(CodexGoalTurns, AContinuationsApprovalIsAnsweredFromThePage) {
  REQUIRE_CLI(Cli::codex);
  // The tool call and "Done." belong to the goal's own turn; the default covers a further goal
  // turn that may start before the pause.
  START_FAKE(fake, (Json{{"openai", {{{"tool_call", kExecCall}}, text_reply("Done.")}},
                         {"openai_default", text_reply("Extra.")}}));
  CodexCore core(fake);
  core.send("tab-1", "g1", "/goal write made.txt");
  const std::string id = core.pending_request("g1");
  // A goal's turn numbers its requests in the same way as an ordinary one.
  EXPECT_EQ(id, "g1:0");
  EXPECT_EQ(core.answer_approval(id, "allowOnce")["result"], Json({{"applied", true}}));
  const Json done = core.final_chunk("g1");
  EXPECT_EQ(done["exitCode"], 0) << done.dump();
  // The reply has to be the text after the approved command, not the "Extra." of a later goal
  // turn.
  EXPECT_EQ(done["finalContent"], "Done.");
  EXPECT_TRUE(std::filesystem::exists(core.home.workspace() + "/made.txt"));
}

TEST(CodexGoalTurns, AGoalOnAnExistingThread) {
  REQUIRE_CLI(Cli::codex);
  // "Hi." goes to the first message and "Did more." to the goal set at the end. The commands in
  // between must not use a model request, or the last turn would get the wrong reply.
  START_FAKE(fake, (Json{{"openai", {text_reply("Hi."), text_reply("Did more.")}},
                         {"openai_default", text_reply("Extra.")}}));
  CodexCore core(fake);
  core.send("tab-1", "m1", "Hello");
  const Json first = core.final_chunk("m1");
  ASSERT_EQ(first["exitCode"], 0) << first.dump();

  core.send("tab-1", "g1", "/goal", {{"transportSession", first["transportSession"]}});
  const Json none = core.final_chunk("g1");
  EXPECT_EQ(none["finalContent"], "No goal is currently set.\nUse /goal <objective> to create one.");
  // A missing goal still gets its block, with the status "none", so the page has something to
  // show.
  EXPECT_EQ(goal_block(none)["status"], "none") << none.dump();
  EXPECT_EQ(goal_block(none)["message"], "No goal is currently set.");

  // Pausing a goal that does not exist: whatever the server answers, the
  // resume's report of the missing goal is no reply.
  core.send("tab-1", "g0", "/goal pause", {{"transportSession", first["transportSession"]}});
  const Json pause = core.final_chunk("g0");
  EXPECT_NE(pause["finalContent"], "Goal cleared.") << pause.dump();

  // The resume reports the thread's missing goal as cleared; the reply is the continuation's own.
  core.send("tab-1", "g2", "/goal do more", {{"transportSession", first["transportSession"]}});
  const Json set = core.final_chunk("g2");
  EXPECT_EQ(set["finalContent"], "Did more.") << set.dump();
  EXPECT_EQ(goal_block(set)["status"], "paused");
  // Setting a goal keeps to the thread of the earlier conversation.
  EXPECT_EQ(set["transportSession"]["threadId"], first["transportSession"]["threadId"]);
}

}  // namespace
