// The real claude, codex and gemini killed mid-reply (SIGKILL, as the OOM killer does): the turn
// ends at once, cut short rather than failed or complete, with what streamed, a warning naming the
// signal in Quarrow's words and the CLI's exit status; the session the CLI named is the tab's, so
// the next prompt of the tab goes on with the first one.

#include <signal.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chat_core.hpp"
#include "support/process_state.hpp"
#include "support/wait.hpp"

namespace {

using namespace quarrow_test::peers;
using namespace std::chrono_literals;

struct CutCase {
  Cli cli;
  const char* name;  // as the turn's words name it
};

class CutTurns : public testing::TestWithParam<CutCase> {};

TEST_P(CutTurns, AKilledCliEndsItsTurnWithWordsAndTheTabGoesOnInItsSession) {
  const CutCase& c = GetParam();
  REQUIRE_CLI(c.cli);
  const Json slow = {{"deltas", {"第01行 ", "第02行 ", "第03行 ", "第04行 ", "第05行 ", "第06行 "}},
                     {"delta_interval_ms", 1500}};
  const Json next = {{"match", {{"body_contains", "CASE-NEXT"}, {"stream", true}}},
                     {"reply", {{"text", "Next answer."}}}};
  START_FAKE(fake, (Json{{"rules", {next}}, {"default", slow}}));
  ChatCore core(fake, cli_name(c.cli), {.process_timeout_ms = 120000});
  core.send("tab-1", "m1", "CASE-FIRST stream slowly");
  ASSERT_TRUE(core.session->wait_event(
      "stream-chunk",
      [](const Json& p) { return p["messageId"] == "m1" && !p["chunk"].get<std::string>().empty(); }, 120s))
      << core.session->errors();

  // The CLI is the core's one child while its turn runs.
  const std::vector<pid_t> clis = quarrow_test::live_processes_of(core.session->pid());
  ASSERT_EQ(clis.size(), 1u);
  ASSERT_EQ(::kill(clis[0], SIGKILL), 0);

  const Json done = core.final_chunk("m1", 60s);
  ASSERT_TRUE(done.is_object()) << core.session->errors();
  EXPECT_EQ(done["exitCode"], 128 + SIGKILL) << done.dump();
  EXPECT_NE(done["interruptedByUser"], true);
  EXPECT_TRUE(done["finalContent"].get<std::string>().starts_with("第01行")) << done.dump();
  const auto statuses = blocks_of_kind(done, "status");
  ASSERT_FALSE(statuses.empty()) << done.dump();
  EXPECT_EQ(statuses.back()["level"], "warning");
  EXPECT_TRUE(statuses.back()["text"].get<std::string>().starts_with(
      std::string(c.name) + " 在本轮完成前被 SIGKILL 结束（退出码 137）"))
      << statuses.back().dump();
  ASSERT_TRUE(done["transportSession"]["threadId"].is_string()) << "the session the CLI named is lost";

  // The next prompt goes on in that session, or in a new one that carries the first turn and says so.
  core.send("tab-1", "m2", "CASE-NEXT what came before?",
            {{"transportSession", done["transportSession"]},
             {"recentTurns",
              {{{"cliId", core.cli_id},
                {"userPrompt", "CASE-FIRST stream slowly"},
                {"assistantReply", done["finalContent"]},
                {"timestamp", "2026-01-01T00:00:00Z"}}}}});
  const Json second = core.final_chunk("m2", 180s);
  ASSERT_TRUE(second.is_object()) << core.session->errors();
  EXPECT_EQ(second["finalContent"], "Next answer.") << second.dump();
  bool carried = false;
  for (const auto& r : fake.requests()) {
    const std::string body = r["body"].dump();
    if (r.value("kind", "") == "model" && body.find("CASE-NEXT") != std::string::npos)
      carried = carried || body.find("CASE-FIRST") != std::string::npos;
  }
  EXPECT_TRUE(carried) << "the next prompt went out without the first";
  if (second["transportSession"]["threadId"] != done["transportSession"]["threadId"]) {
    const auto notices = blocks_of_kind(second, "status");
    ASSERT_FALSE(notices.empty()) << "a new session without a word: " << second.dump();
    EXPECT_NE(notices[0]["text"].get<std::string>().find("本轮已开始新的会话"), std::string::npos)
        << notices[0].dump();
  }
}

INSTANTIATE_TEST_SUITE_P(EachCli, CutTurns,
                         testing::Values(CutCase{Cli::claude, "Claude"}, CutCase{Cli::codex, "Codex"},
                                         CutCase{Cli::gemini, "Gemini"}),
                         [](const auto& info) { return std::string(cli_name(info.param.cli)); });

}  // namespace
