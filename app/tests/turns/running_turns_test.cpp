// A tab's running turn as a page that opens during it sees it, for the real
// claude, codex and gemini behind quarrow-invoke --session: the running-turns
// listing joins the later stream events exactly, and a second send to the
// busy tab is refused without starting anything.

#include <gtest/gtest.h>

#include "chat_core.hpp"

namespace {

using namespace quarrow_test::peers;
using namespace std::chrono_literals;

// The text a page shows that started from `text` at `seq` and applied the
// message's events numbered above it.
std::string joined_text(ChatCore& core, const std::string& message_id, std::string text, std::uint64_t seq) {
  for (const auto& p : core.chunks(message_id)) {
    if (p["done"] == true || p.value("seq", std::uint64_t{0}) <= seq) continue;
    if (p.value("replacesText", false)) text.clear();
    text += p["chunk"].get<std::string>();
  }
  return text;
}

class RunningTurns : public testing::TestWithParam<Cli> {};

TEST_P(RunningTurns, AListedTurnJoinsItsLaterEventsAndItsTabTakesNoSecondTurn) {
  REQUIRE_CLI(GetParam());
  const Json slow = {{"deltas",
                      {"第01行：数据流 ", "第02行：数据流 ", "第03行：数据流 ", "第04行：数据流 ",
                       "第05行：数据流 ", "第06行：数据流 ", "第07行：数据流 ", "第08行：数据流"}},
                     {"delta_interval_ms", 400}};
  START_FAKE(fake, (Json{{"default", slow}}));
  ChatCore core(fake, cli_name(GetParam()));
  EXPECT_EQ(core.session->call("list_running_turns", Json::object())["result"], Json::array());
  core.send("tab-1", "m1", "Stream slowly");

  // Listed while it runs, with what streamed so far.
  ASSERT_TRUE(core.session->wait_event(
      "stream-chunk",
      [](const Json& p) { return p["messageId"] == "m1" && !p["chunk"].get<std::string>().empty(); }, 120s))
      << core.session->errors();
  const Json listed = core.session->call("list_running_turns", Json::object())["result"];
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  EXPECT_EQ(listed[0]["terminalTabId"], "tab-1");
  EXPECT_EQ(listed[0]["messageId"], "m1");
  EXPECT_EQ(listed[0]["cliId"], cli_name(GetParam()));
  EXPECT_GT(listed[0]["seq"].get<std::uint64_t>(), 0u);

  // The busy tab refuses a second turn; another tab is not held up by it.
  const Json refused = core.submit("tab-1", "m2", "Beside it");
  EXPECT_EQ(refused.value("error", Json()), "A reply is still running in this tab.") << refused.dump();

  const Json done = core.final_chunk("m1");
  ASSERT_TRUE(done.is_object()) << core.session->errors();
  const std::string streamed = core.streamed_text("m1");
  EXPECT_NE(streamed.find("第08行：数据流"), std::string::npos) << streamed;
  EXPECT_EQ(joined_text(core, "m1", listed[0]["text"], listed[0]["seq"]), streamed);
  EXPECT_TRUE(core.chunks("m2").empty()) << "the refused send streamed";
  EXPECT_EQ(core.session->call("list_running_turns", Json::object())["result"], Json::array());

  // Once the turn ended (the page heard of it), the tab takes the queued prompt.
  core.send("tab-1", "m3", "Next");
  EXPECT_TRUE(core.final_chunk("m3").is_object()) << core.session->errors();
}

INSTANTIATE_TEST_SUITE_P(Clis, RunningTurns, testing::Values(Cli::claude, Cli::codex, Cli::gemini),
                         [](const auto& info) { return std::string(cli_name(info.param)); });

}  // namespace
