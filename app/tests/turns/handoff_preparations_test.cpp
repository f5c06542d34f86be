// A hand-over whose source CLI stalls, with the real claude behind
// quarrow-invoke --session: the same hand-over asked again (a page that
// reloaded) waits for the one that runs, the cancel ends it and answers
// both, a hand-over to another CLI is refused while one runs, and no CLI is left.

#include <gtest/gtest.h>

#include "peers/handoff_request.hpp"
#include "peers/invoke_session.hpp"
#include "peers/offline_invoke.hpp"
#include "peers/peer_support.hpp"
#include "support/programs.hpp"
#include "support/time_bound.hpp"
#include "support/wait.hpp"

namespace {

using namespace quarrow_test::peers;
using quarrow_test::kVerdictWait;
using quarrow_test::QuarrowInvoke;

constexpr const char* kHandoffPrompt = "compact cross-CLI handoff";
constexpr const char* kCancelled = "交接准备已取消。";

// Whether every process of the home but the core itself has ended: the CLI
// a preparation started, and whatever it started.
bool only_the_core_is_left(const std::string& home) {
  return quarrow_test::wait_until(
      [&] {
        for (const pid_t pid : processes_of_home(home))
          if (quarrow_test::read_file("/proc/" + std::to_string(pid) + "/comm") != "quarrow-invoke\n")
            return false;
        return true;
      },
      kVerdictWait);
}

struct HandoffCore {
  explicit HandoffCore(const FakeModels& fake) : home(fake) {
    use_offline_home(invoke, home);
    session.emplace(invoke.env(), home.workspace());
  }
  int prepare(const std::string& to_cli) {
    return session->send("prepare_cli_handoff", {{"request", handoff_request(home, "claude", to_cli)}});
  }
  Json cancel() { return session->call("cancel_cli_handoff", {{"terminalTabId", "tab-1"}}); }
  std::size_t source_requests(const FakeModels& fake) const {
    std::size_t n = 0;
    for (const auto& r : fake.model_requests("anthropic"))
      if (r["body"].dump().find(kHandoffPrompt) != std::string::npos) ++n;
    return n;
  }
  // The answer of a request: its error text, or its summary.
  std::string answer_text(int id) {
    const auto answer = session->answer(id, kVerdictWait);
    if (!answer) return "no answer";
    if (answer->contains("error")) return (*answer)["error"];
    return (*answer)["result"].value("summary", "");
  }

  OfflineHome home;
  QuarrowInvoke invoke;
  std::optional<InvokeSession> session;
};

TEST(HandoffPreparations, TheSameHandoffWaitsForTheOneThatRunsAndACancelEndsBoth) {
  REQUIRE_CLI(Cli::claude);
  START_FAKE(fake, (Json{{"anthropic_default", {{"stall", "after_start"}}}}));
  HandoffCore core(fake);
  const int first = core.prepare("codex");
  ASSERT_TRUE(fake.wait_for_model_request("anthropic", kHandoffPrompt, kVerdictWait))
      << core.session->errors();
  // The page reloaded and asks for the same hand-over: it joins the one that runs.
  const int again = core.prepare("codex");
  EXPECT_EQ(core.cancel()["result"], Json({{"cancelled", true}}));
  EXPECT_EQ(core.answer_text(first), kCancelled);
  EXPECT_EQ(core.answer_text(again), kCancelled);
  EXPECT_EQ(core.source_requests(fake), 1u) << "the second request started a CLI of its own";
  EXPECT_TRUE(only_the_core_is_left(core.home.home()));
  // Nothing is left to cancel.
  EXPECT_EQ(core.cancel()["result"], Json({{"cancelled", false}}));
}

TEST(HandoffPreparations, AHandoffToAnotherCliIsRefusedWhileOneRuns) {
  REQUIRE_CLI(Cli::claude);
  START_FAKE(fake, (Json{{"anthropic_default", {{"stall", "after_start"}}}}));
  HandoffCore core(fake);
  const int to_codex = core.prepare("codex");
  ASSERT_TRUE(fake.wait_for_model_request("anthropic", kHandoffPrompt, kVerdictWait))
      << core.session->errors();
  // Another page switches the tab elsewhere meanwhile: refused with words, the first one runs on.
  const int to_gemini = core.prepare("gemini");
  EXPECT_NE(core.answer_text(to_gemini).find("正在准备交接给 codex"), std::string::npos);
  EXPECT_EQ(core.source_requests(fake), 1u);
  EXPECT_EQ(core.cancel()["result"], Json({{"cancelled", true}}));
  EXPECT_EQ(core.answer_text(to_codex), kCancelled);
  // Once it ended, the tab can hand over to another CLI.
  const int later = core.prepare("gemini");
  ASSERT_TRUE(fake.wait_for_requests(
      [&](const std::vector<Json>&) { return core.source_requests(fake) == 2; }, kVerdictWait));
  EXPECT_EQ(core.cancel()["result"], Json({{"cancelled", true}}));
  EXPECT_EQ(core.answer_text(later), kCancelled);
  EXPECT_TRUE(only_the_core_is_left(core.home.home()));
}

}  // namespace
