// A goal round runs its CLI's turn through the CLI's driver row: the row's
// runner is handed the round's inputs, and a row whose turns keep no limit of
// their own is interrupted at the round's limit.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "automation/internal/round_cli.hpp"
#include "process/run_targets.hpp"
#include "runtimes/cli_driver.hpp"
#include "support/time_bound.hpp"

namespace quarrow::automation {
namespace {

using quarrow_test::half_of;
using namespace std::chrono_literals;

// Every turn the two runners receive, in order of arrival. Hold the mutex to touch the list: a
// turn may run on a thread other than the test's.
struct Seen {
  std::mutex mutex;
  std::vector<runtimes::TurnRequest> turns;
};
// Kept at file scope because the runners are plain functions registered once for the whole suite,
// so they have no test object to record into.
Seen seen;

runtimes::CliTurnOutcome answer_at_once(const runtimes::TurnRequest& turn) {
  std::lock_guard lock(seen.mutex);
  seen.turns.push_back(turn);
  runtimes::CliTurnResult result;
  result.content = "done";
  result.raw_output = "raw";
  result.exit_code = 0;
  return result;
}

// Answers only once the round interrupts it, or gives up well after any limit.
constexpr auto kGiveUp = 60s;
runtimes::CliTurnOutcome answer_when_interrupted(const runtimes::TurnRequest& turn) {
  {
    // The inner scope releases the mutex before the wait. Held any longer, it would block everyone
    // else who needs the list for as long as the turn runs.
    std::lock_guard lock(seen.mutex);
    seen.turns.push_back(turn);
  }
  // The deadline keeps a missing interrupt from hanging the test run; the turn then ends late and
  // the elapsed-time check fails.
  const auto give_up = std::chrono::steady_clock::now() + kGiveUp;
  while (!turn.active_turn->interrupt_requested && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(10ms);
  // The test expects a timeout message and not this text, so the caller must replace the runner's
  // own error.
  return runtimes::CliTurnFailure{"interrupted", "", {}};
}

class RoundCliRows : public testing::Test {
 protected:
  // The rows are added once for the suite, not before each test, which would register the same ids
  // again.
  static void SetUpTestSuite() {
    runtimes::add_cli_driver({.id = "timed", .transport_kind = "timed-pipe", .run_turn = answer_at_once});
    runtimes::add_cli_driver({.id = "limitless",
                              .transport_kind = "limitless-pipe",
                              .run_turn = answer_when_interrupted,
                              .turns_take_time_limit = false});
  }

  // The list outlives a test, and the tests count its entries exactly, so each one has to start
  // from empty.
  void SetUp() override {
    std::lock_guard lock(seen.mutex);
    seen.turns.clear();
  }

  // A request whose values are all recognisable, so a field that is dropped or swapped on the way
  // to the runner shows up. The program path is built from the id: "timed" gives "/opt/timed".
  static RoundCliRequest round(const std::string& cli_id) {
    RoundCliRequest request{
        .target = quarrow_test::run_target("/work/project"),
        .approvals = runtimes::RunApprovals::by_rule([](const runtimes::ApprovalAsk& ask) {
          return runtimes::ApprovalAnswer{ask.tool_name == "read" ? chat::ApprovalDecision::AllowOnce
                                                                  : chat::ApprovalDecision::Deny};
        })};
    request.cli_id = cli_id;
    request.program = "/opt/" + cli_id;
    request.prompt = "next round";
    request.write_mode = true;
    request.ask_before_commands = true;
    // One second keeps the timeout test short while staying far below the runner's give-up time.
    request.time_limit_ms = 1000;
    request.message_id = "m1";
    // The waiting runner reads the interrupt flag through this pointer without checking it, so a
    // request must carry a turn.
    request.turn = std::make_shared<process::ActiveTurn>("tab", "m1");
    return request;
  }
};

TEST_F(RoundCliRows, TheRowsRunnerGetsTheRoundAndItsLimit) {
  auto ran = run_round_cli_turn(round("timed"));
  ASSERT_TRUE(ran.ok()) << ran.error();
  EXPECT_EQ(ran->final_content, "done");
  EXPECT_EQ(ran->raw_output, "raw");
  EXPECT_EQ(ran->content_format, "markdown");

  std::lock_guard lock(seen.mutex);
  ASSERT_EQ(seen.turns.size(), 1u);
  const auto& turn = seen.turns[0];
  EXPECT_EQ(turn.cli_id, "timed");
  EXPECT_EQ(turn.program, "/opt/timed");
  // std::get throws if the target is not a local one, so this line checks the kind of target as
  // well as its root.
  EXPECT_EQ(std::get<process::LocalTarget>(turn.target.where()).root, "/work/project");
  EXPECT_EQ(turn.prompt, "next round");
  EXPECT_TRUE(turn.write_mode);
  EXPECT_TRUE(turn.ask_before_commands);
  // This row keeps its own time limit, so the round's limit is handed over unchanged.
  EXPECT_EQ(turn.time_limit_ms, 1000u);
  EXPECT_TRUE(turn.active_turn);
  // Nobody watches an unattended round: the rule it was given answers.
  ASSERT_TRUE(turn.approvals.rule());
  EXPECT_EQ(turn.approvals.rule()({.tool_name = "read"}).decision, chat::ApprovalDecision::AllowOnce);
  EXPECT_EQ(turn.approvals.rule()({.tool_name = "edit"}).decision, chat::ApprovalDecision::Deny);
  // An empty rule allows nothing.
  EXPECT_EQ(runtimes::RunApprovals::by_rule({}).rule()({.tool_name = "read"}).decision,
            chat::ApprovalDecision::Deny);
}

TEST_F(RoundCliRows, ARowWithoutItsOwnLimitIsInterruptedAtTheRoundsLimit) {
  const auto started = std::chrono::steady_clock::now();
  auto ran = run_round_cli_turn(round("limitless"));
  ASSERT_FALSE(ran.ok());
  // The limit of 1000 ms is reported in whole seconds, after the id of the row.
  EXPECT_EQ(ran.error(), "limitless round timed out after 1 seconds.");
  // Finishing well before the give-up time proves that the interrupt ended the turn.
  EXPECT_LT(std::chrono::steady_clock::now() - started, half_of(kGiveUp)) << "the turn ended on its own";

  std::lock_guard lock(seen.mutex);
  ASSERT_EQ(seen.turns.size(), 1u);
  // The runner is told 0 and not 1000, since this row takes no limit; the round does the timing
  // and interrupts through the active turn.
  EXPECT_EQ(seen.turns[0].time_limit_ms, 0u);
}

TEST_F(RoundCliRows, AnIdWithoutARowIsRefused) {
  auto ran = run_round_cli_turn(round("unknown"));
  ASSERT_FALSE(ran.ok());
  EXPECT_EQ(ran.error(), "Unknown agent");
  std::lock_guard lock(seen.mutex);
  // The refusal comes before any runner is called.
  EXPECT_TRUE(seen.turns.empty());
}

}  // namespace
}  // namespace quarrow::automation
