// The Stop button against the real CLIs: a Stop that comes as a reply ends
// never turns a whole reply into an interrupted one, and a goal's Stop
// reaches the goal's server and ends the goal's turn.

#include <gtest/gtest.h>

#include <thread>

#include "codex_core.hpp"
#include "support/time_bound.hpp"

namespace {

using namespace quarrow_test::peers;
using namespace std::chrono_literals;

struct StopCase {
  const char* cli_id;
  Cli cli;
};

class StopAsTheReplyEnds : public testing::TestWithParam<StopCase> {};

// The Stop goes out once the whole reply has streamed, so it meets the CLI
// as it ends its turn: either it finds the turn over ("notRunning") or it
// is accepted before the CLI's end was read. A reply that came whole stays
// completed either way; only a turn the Stop cut short ends interrupted.
TEST_P(StopAsTheReplyEnds, AWholeReplyStaysCompleted) {
  const StopCase& c = GetParam();
  REQUIRE_CLI(c.cli);
  START_FAKE(fake, (Json{{"default", {{"deltas", {"The whole ", "reply."}}}}}));
  ChatCore core(fake, c.cli_id);
  for (const char* id : {"m1", "m2", "m3"}) {
    core.send(std::string("tab-") + id, id, "Answer me");
    ASSERT_TRUE(core.session->wait_event(
        "stream-chunk",
        [&](const Json& p) {
          return p["messageId"] == id && p.value("chunk", "").find("reply.") != std::string::npos;
        },
        180s))
        << core.session->errors();
    const Json stop = core.session->call("interrupt_chat_turn",
                                         {{"terminalTabId", std::string("tab-") + id}, {"messageId", id}});
    const std::string status = stop["result"]["status"];
    const Json done = core.final_chunk(id, 180s);
    ASSERT_TRUE(done.is_object()) << core.session->errors();
    if (done["exitCode"] == 0) {
      EXPECT_EQ(done["interruptedByUser"], false) << status << " " << done.dump();
      EXPECT_EQ(done["finalContent"], "The whole reply.") << done.dump();
    } else {
      EXPECT_EQ(status, "accepted") << "a Stop that found nothing to stop cut the reply: " << done.dump();
      EXPECT_EQ(done["interruptedByUser"], true) << done.dump();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EachCli, StopAsTheReplyEnds,
                         testing::Values(StopCase{"codex", Cli::codex}, StopCase{"claude", Cli::claude},
                                         StopCase{"gemini", Cli::gemini}),
                         [](const testing::TestParamInfo<StopCase>& info) {
                           return std::string(info.param.cli_id);
                         });

Json goal_block(const Json& done) {
  for (const auto& b : done["blocks"])
    if (b["kind"] == "codexGoal") return b;
  return Json();
}

// The goal's turn would wait on the model far longer than the test: the
// Stop, not the model, ends it, and the goal is paused after it.
TEST(GoalStops, AStopInterruptsTheGoalsTurnAndPausesTheGoal) {
  REQUIRE_CLI(Cli::codex);
  constexpr auto kStall = 120s;
  START_FAKE(fake, (Json{{"openai", {{{"stall", "after_start"}, {"stall_ms", 120000}}}},
                         {"openai_default", text_reply("Later turn.")}}));
  CodexCore core(fake);
  core.send("tab-1", "g1", "/goal write the note");
  ASSERT_TRUE(fake.wait_for_requests([](const auto& r) { return !r.empty(); }, 120s))
      << core.session->errors();
  ASSERT_TRUE(fake.wait_for_model_request("openai", "write the note", 120s)) << core.session->errors();
  const auto stopped_at = std::chrono::steady_clock::now();
  const Json stop =
      core.session->call("interrupt_chat_turn", {{"terminalTabId", "tab-1"}, {"messageId", "g1"}});
  EXPECT_EQ(stop["result"]["status"], "accepted") << stop.dump();
  const Json done = core.final_chunk("g1", 120s);
  ASSERT_TRUE(done.is_object()) << core.session->errors();
  EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, quarrow_test::half_of(kStall));
  EXPECT_EQ(done["exitCode"], 130) << done.dump();
  EXPECT_EQ(done["interruptedByUser"], true);
  EXPECT_EQ(goal_block(done)["status"], "paused") << done.dump();
  // Nothing runs on: no later request reached the model.
  const std::size_t calls = fake.model_requests("openai").size();
  core.send("tab-1", "g2", "/goal", {{"transportSession", done["transportSession"]}});
  const Json shown = core.final_chunk("g2");
  EXPECT_EQ(shown["finalContent"].get<std::string>().rfind("Status: Paused", 0), 0u) << shown.dump();
  EXPECT_EQ(fake.model_requests("openai").size(), calls);
}

// A goal command that runs no turn has nothing a Stop could end.
TEST(GoalStops, ACommandWithoutATurnIsNotStopped) {
  REQUIRE_CLI(Cli::codex);
  START_FAKE(fake, (Json{{"openai_default", text_reply("Planned.")}}));
  CodexCore core(fake);
  core.send("tab-1", "g1", "/goal --tokens 2k draft a plan", {{"planMode", true}});
  const Json stop =
      core.session->call("interrupt_chat_turn", {{"terminalTabId", "tab-1"}, {"messageId", "g1"}});
  EXPECT_EQ(stop["result"]["status"], "notRunning") << stop.dump();
  const Json done = core.final_chunk("g1");
  EXPECT_EQ(done["exitCode"], 0) << done.dump();
  EXPECT_EQ(done["interruptedByUser"], false);
}

}  // namespace
