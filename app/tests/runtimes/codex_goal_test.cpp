/*
 * Checks how a Codex goal, held as JSON, becomes summary text and chat message blocks. Tables pair
 * inputs with exact output, so line order, spacing and omitted lines are all pinned. The block
 * tests reach the same CodexGoal type by two routes: parsed goal data and a plain status sentence.
 */
#include <gtest/gtest.h>

#include "runtimes/internal/codex_goal.hpp"
#include "runtimes_printers.hpp"

namespace qc = quarrow::chat;
namespace qr = quarrow::records;
namespace rt = quarrow::runtimes;
using B = qc::ChatMessageBlock;

namespace {

TEST(GoalText, Summaries) {
  // Status matching is case-sensitive, so "Active" gives Unknown. The complete and unknown cases
  // show no elapsed or token line even when usage is present. Elapsed time drops seconds once it
  // reaches a minute: 125 becomes 2m and 3660 becomes 1h 1m. A budget of 1.0e5 parses as a float
  // and is ignored, leaving "Tokens: 12", while a budget without usage prints 0 / 50.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"status":"active","objective":" ship it ","tokensUsed":1500,"tokenBudget":100000,"timeUsedSeconds":125})",
       "Status: Active\nObjective: ship it\nElapsed: 2m\nTokens: 1.5K / 100.0K\nCommands: /goal pause, /goal "
       "clear"},
      {R"({"status":"paused","objective":"x"})",
       "Status: Paused\nObjective: x\nCommands: /goal resume, /goal clear"},
      {R"({"status":"complete","tokensUsed":5000,"timeUsedSeconds":90})",
       "Status: Complete\nObjective: No objective set.\nCommands: /goal clear"},
      {R"({})", "Status: Unknown\nObjective: No objective set.\nCommands: /goal clear"},
      {"null", "Status: Unknown\nObjective: No objective set.\nCommands: /goal clear"},
      {R"({"status":"Active","objective":"x","tokensUsed":5})",
       "Status: Unknown\nObjective: x\nCommands: /goal clear"},
      {R"({"status":"budgetLimited","objective":"  ","tokensUsed":2000000,"timeUsedSeconds":3660})",
       "Status: Budget limited\nObjective: \nElapsed: 1h 1m\nTokens: 2.0M\nCommands: /goal clear"},
      {R"({"status":"active","objective":7,"tokensUsed":0,"timeUsedSeconds":7200})",
       "Status: Active\nObjective: No objective set.\nElapsed: 2h\nCommands: /goal pause, /goal clear"},
      {R"({"status":"active","tokenBudget":1.0e5,"tokensUsed":12,"timeUsedSeconds":59})",
       "Status: Active\nObjective: No objective set.\nElapsed: 59s\nTokens: 12\nCommands: /goal pause, /goal "
       "clear"},
      {R"({"status":"paused","tokenBudget":100000.5,"tokensUsed":-1500,"timeUsedSeconds":-4})",
       "Status: Paused\nObjective: No objective set.\nCommands: /goal resume, /goal clear"},
      {R"({"status":"paused","tokenBudget":50,"timeUsedSeconds":18446744073709551615})",
       "Status: Paused\nObjective: No objective set.\nTokens: 0 / 50\nCommands: /goal resume, /goal clear"},
  };
  for (const auto& [goal, summary] : cases)
    EXPECT_EQ(rt::format_goal_summary(qr::Json::parse(goal)), summary) << goal;
}

TEST(GoalText, CompactTokenCounts) {
  // The unit is chosen before rounding, so 999999 stays in thousands and prints as 1000.0K.
  // INT64_MIN has no positive int64 counterpart, so negating it in that type would overflow.
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0"},          {999, "999"},     {1000, "1.0K"},
      {1500, "1.5K"},    {-1500, "-1.5K"}, {999999, "1000.0K"},
      {2000000, "2.0M"}, {-999, "-999"},   {INT64_MIN, "-9223372036854.8M"},
  };
  for (const auto& [count, text] : cases) EXPECT_EQ(rt::format_token_count(count), text) << count;
}

TEST(GoalText, GoalBlocks) {
  auto blocks = rt::goal_block_from_json(qr::Json::parse(
      R"({"status":"active","objective":" ship ","tokenBudget":1e3,"tokensUsed":-2,"timeUsedSeconds":5,"extra":1})"));
  ASSERT_EQ(blocks.size(), 1u);
  // The objective is trimmed and the float budget 1e3 is dropped, but the negative token count
  // survives here, although the summary omits it.
  EXPECT_EQ(blocks[0], B(B::CodexGoal{"active", "ship", std::nullopt, 5, -2, std::nullopt}));
  EXPECT_EQ(rt::goal_block_from_json(qr::Json()),
            (std::vector<B>{B::CodexGoal{"unknown", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                         std::nullopt}}));
  // The status is derived from the sentence, which the block also keeps as its third field.
  EXPECT_EQ(rt::goal_status_block("Goal cleared."),
            (std::vector<B>{B::CodexGoal{"cleared", std::nullopt, "Goal cleared.", std::nullopt, std::nullopt,
                                         std::nullopt}}));
  auto none = rt::goal_status_block("No goal to clear.");
  EXPECT_EQ(none[0].get_if<B::CodexGoal>()->status, "none");
  EXPECT_EQ(rt::goal_status_block("Reading the goal…")[0].get_if<B::CodexGoal>()->status, "loading");
  EXPECT_EQ(qc::codex_goal_status_label("none"), "No goal");
}

}  // namespace
