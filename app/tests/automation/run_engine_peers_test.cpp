// The run engine with the real CLIs against the loopback fake model server:
// rounds judged by the same CLI, the judge's reply read from a fence or by
// the fallback, a missing CLI, a policy pause, the engine's answers to the
// CLIs' permission requests, and a pause or cancel written to the record
// while a round runs.

#include <algorithm>
#include <filesystem>
#include <thread>

#include "automation/internal/round_accounting.hpp"
#include "automation/internal/run_engine.hpp"
#include "automation/status_axes.hpp"
#include "engine_fixture.hpp"
#include "storage/task_kernel.hpp"

namespace {

using namespace quarrow_test;
using Strings = std::vector<std::string>;

// Text found in the judge's prompt. Counting the requests that contain it tells how often a judge
// was asked, and zero proves that the engine decided without one.
const char* kJudgeMarker = "You are validating whether";

TEST_F(EngineOnPeers, AClaudeGoalPassesInItsSecondRoundAndLeavesItsChatInTheTab) {
  // The judge rules answer by round, first a failure with feedback and then a pass. Requests that
  // match no rule get the default text, here the worker's own rounds.
  start({{"anthropic_default", {{"text", "I wrote README.md."}}},
         {"rules", Json::array({judge_rule(1, verdict_reply("fail_with_feedback", false)),
                                judge_rule(2, verdict_reply("pass", true, "Checked the file."))})}});
  const std::string id = plant("claude");
  // Returns only when the run has ended or paused, so the record can be read right after it
  // without waiting.
  qa::run_automation_run(context(), id);

  const qa::AutomationRun run = run_of(id);
  EXPECT_EQ(run.status, "completed");
  EXPECT_EQ(run.resolution_code, "objective_checks_passed");
  EXPECT_TRUE(run.completed_at && run.completed_at->ends_with("+00:00")) << run.completed_at.value_or("");
  EXPECT_EQ(run.goals[0].round_count, 2u);
  EXPECT_EQ(run.goals[0].status, "completed");
  EXPECT_EQ(run.summary, "1 of 1 completed \u2022 0 failed \u2022 0 blocked");
  // The goal starts once, while each round has its own validation. The failed verdict stands
  // between the two rounds, and the acceptance comes before the end of the run.
  EXPECT_EQ(event_titles(run),
            (Strings{"Run created", "Goal started", "Validation started", "Round 1 validation failed",
                     "Validation started", "Goal accepted", "Run completed"}));
  // The second round was told what the first one missed.
  EXPECT_EQ(requests_with("Round 1 validation failed."), 1u);
  // ... in the Claude session of the first round, which the tab's kernel kept.
  EXPECT_EQ(requests_with("Round: 2 of", "I wrote README.md."), 1u);
  // Every round adds three messages: prompt, answer and verdict. Index 1 is therefore the first
  // answer and index 5 the verdict of the second round.
  EXPECT_EQ(message_kinds(run), (Strings{"auto-user", "auto-msg", "auto-validation", "auto-user", "auto-msg",
                                         "auto-validation"}));
  const auto messages = tab_messages(run);
  EXPECT_EQ(messages[1].content, "I wrote README.md.");
  EXPECT_FALSE(messages[1].is_streaming);
  EXPECT_NE(messages[5].content.find("验收结论：验收通过"), std::string::npos) << messages[5].content;
  EXPECT_NE(messages[5].content.find("验收原始输出：\nChecked the file."), std::string::npos);
}

TEST_F(EngineOnPeers, AProseJudgeReplyIsJudgedByTheFallback) {
  // No rule covers the judge, so it gets the same prose as the worker. That text holds no verdict
  // to read, and the engine falls back on its own judgement.
  start({{"anthropic_default", {{"text", "Done, the work looks fine."}}}});
  qa::AutomationGoalRuleConfig one_round;
  one_round.max_rounds_per_goal = 1;
  const std::string id = plant("claude", one_round);
  qa::run_automation_run(context(), id);
  const qa::AutomationRun run = run_of(id);
  EXPECT_EQ(requests_with(kJudgeMarker), 1u);
  const auto messages = tab_messages(run);
  ASSERT_EQ(messages.size(), 3u);
  // The verdict names the fallback mode and still quotes the judge's raw reply, so a reader of the
  // tab can see what could not be read as a verdict.
  EXPECT_NE(messages[2].content.find("验收原始输出（回退模式）：\nDone, the work looks fine."),
            std::string::npos)
      << messages[2].content;
  EXPECT_EQ(run.goals[0].round_count, 1u);
  // How the fallback judges this text is left open. What must hold is that the single allowed
  // round is counted and the run is not left running.
  EXPECT_NE(run.status, "running");
}

TEST_F(EngineOnPeers, ACodexGoalPassesInOneRound) {
  start({{"openai_default", {{"text", "README.md written."}}},
         {"rules", Json::array({judge_rule(1, verdict_reply("pass", true))})}});
  const std::string id = plant("codex");
  qa::run_automation_run(context(), id);
  const qa::AutomationRun run = run_of(id);
  EXPECT_EQ(run.status, "completed") << run.status_summary.value_or("");
  EXPECT_EQ(run.goals[0].round_count, 1u);
  EXPECT_EQ(run.goals[0].last_owner_cli, "codex");
  // Using at makes a missing answer throw instead of reading past the end of the list.
  EXPECT_EQ(tab_messages(run).at(1).content, "README.md written.");
}

TEST_F(EngineOnPeers, ACodexRoundOnAStalledModelEndsAtTheRoundsTimeLimit) {
  // The model begins its answer and then goes silent, so only the round's limit of 3000 ms can end
  // the round. That is the 3 seconds named in the summary below.
  start({{"openai_default", {{"stall", "after_start"}}}}, {}, 3000);
  qa::AutomationGoalRuleConfig one_round;
  one_round.max_rounds_per_goal = 1;
  const std::string id = plant("codex", one_round);
  qa::run_automation_run(context(), id);
  const qa::AutomationRun run = run_of(id);
  EXPECT_EQ(run.goals[0].result_summary, "codex round timed out after 3 seconds.");
  EXPECT_EQ(run.status, "failed");
  // Stopping the wait is not enough: the CLI and whatever it started must be gone too, or a
  // stalled process would outlive its round.
  EXPECT_TRUE(peers::home_processes_gone(home_->home()));
}

TEST_F(EngineOnPeers, AGeminiGoalPassesInOneRound) {
  start({{"gemini_default", {{"text", "README.md written."}}},
         {"rules", Json::array({judge_rule(1, verdict_reply("pass", true))})}});
  const std::string id = plant("gemini");
  qa::run_automation_run(context(), id);
  const qa::AutomationRun run = run_of(id);
  EXPECT_EQ(run.status, "completed") << run.status_summary.value_or("");
  EXPECT_EQ(run.goals[0].last_owner_cli, "gemini");
  EXPECT_EQ(tab_messages(run).at(1).content, "README.md written.");
  // The round ran in a Gemini session, which the tab's kernel keeps for the next round.
  auto kernel = quarrow::storage::get_task_kernel(store_->storage, run.goals[0].synthetic_terminal_tab_id);
  // Two things can be missing, the result of the lookup and the kernel inside it, and both are
  // checked before the references are read.
  ASSERT_TRUE(kernel && *kernel);
  const auto& refs = (*kernel)->session_refs;
  // A reference is of use to the next round only if it is marked as resumable and carries a
  // session id that is not empty.
  EXPECT_TRUE(std::ranges::any_of(refs, [](const auto& ref) {
    return ref.cli_id == "gemini" && ref.resume_capable && ref.native_session_id.value_or("") != "";
  }));
}

TEST_F(EngineOnPeers, AnAutoGoalPlansRunsItsStepAndAnswersWithTheSynthesis) {
  // The planner's whole reply is this JSON. Its one step belongs to Claude, and its instruction
  // must turn up again in the step's prompt.
  const Json plan{{"goal", "Write the readme"},
                  {"summary", "One Claude step."},
                  {"steps", Json::array({{{"id", "step-1"},
                                          {"owner", "claude"},
                                          {"title", "Write README.md"},
                                          {"instruction", "Write README.md saying hello."},
                                          {"write", true}}})}};
  // Builds a rule that recognises a request by a phrase in its body. An auto round sends prompts
  // of several kinds, and the phrase is what tells them apart.
  auto reply_to = [](const std::string& marker, const std::string& text) {
    return Json{{"match", {{"body_contains", marker}}}, {"reply", {{"text", text}}}};
  };
  start(
      {{"rules", Json::array({judge_rule(1, verdict_reply("pass", true)),
                              reply_to("You are the orchestration planner.", plan.dump()),
                              reply_to("You are summarizing a completed", "Synthesis: README.md is written."),
                              reply_to("You are executing one step", "Step done: README.md written.")})}});
  const std::string id = plant("auto");
  qa::run_automation_run(context(), id);
  const qa::AutomationRun run = run_of(id);
  EXPECT_EQ(run.status, "completed") << run.status_summary.value_or("");
  // The three counts follow the data through the round: one planner call, one step that received
  // the plan's instruction, and one summary that received the step's answer. A broken hand-over
  // would give 0 at the point where the text was lost.
  EXPECT_EQ(requests_with("You are the orchestration planner."), 1u);
  EXPECT_EQ(requests_with("You are executing one step", "Write README.md saying hello."), 1u);
  EXPECT_EQ(requests_with("You are summarizing a completed", "Step done: README.md written."), 1u);
  const auto messages = tab_messages(run);
  ASSERT_GE(messages.size(), 2u);
  // The tab shows the synthesis as the round's answer, not the step's own text.
  EXPECT_EQ(messages[1].content, "Synthesis: README.md is written.");
}

// An auto goal's Codex step that ends without its answer: the step fails,
// the synthesis is told so, and the round ends with exit code 1.
struct FailingStep {
  // Becomes the last part of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  Json reply;  // what the model server gives the step
  // Goes to the fixture as the time limit of a round. It must be short in the stalled case, where
  // it ends the step, and long in the error case, where the failure has to come from the server.
  std::uint64_t time_limit_ms;
  const char* step_result;  // what the synthesis prompt says of the step
  // GoogleTest finds this by argument-dependent lookup and prints the name; otherwise it would
  // show the parameter as raw bytes.
  friend void PrintTo(const FailingStep& step, std::ostream* out) { *out << step.name; }
};

class AnAutoStepFails : public EngineOnPeers, public testing::WithParamInterface<FailingStep> {};

// A plan of one Codex step that writes the readme.
Json readme_plan() {
  // The step belongs to Codex, so a test can break or serve it through openai_default, while rules
  // that match on the prompt answer the planner and the summary.
  return {{"goal", "Write the readme"},
          {"steps", Json::array({{{"id", "step-1"},
                                  {"owner", "codex"},
                                  {"title", "Write README.md"},
                                  {"instruction", "Write README.md saying hello."},
                                  {"write", true}}})}};
}

TEST_P(AnAutoStepFails, TheRoundFailsAndTheSynthesisSeesTheStepFailed) {
  const Json plan = readme_plan();
  // The planner and the summary have rules, so the reply under test reaches only the step. The
  // summary itself succeeds, which shows that its success does not hide the failed step.
  start({{"openai_default", GetParam().reply},
         {"rules", Json::array({{{"match", {{"body_contains", "You are the orchestration planner."}}},
                                 {"reply", {{"text", plan.dump()}}}},
                                {{"match", {{"body_contains", "You are summarizing a completed"}}},
                                 {"reply", {{"text", "The step failed."}}}}})}},
        {}, GetParam().time_limit_ms);
  qa::AutomationGoalRuleConfig one_round;
  // With a second round the prompts would be sent again, and the counts of exactly one below would
  // no longer hold.
  one_round.max_rounds_per_goal = 1;
  const std::string id = plant("auto", one_round);
  qa::run_automation_run(context(), id);
  const qa::AutomationRun run = run_of(id);
  // The summary prompt lists each step with its state, title and owner, and then what came of it:
  // the timeout text in one case and the step's failure in the other.
  EXPECT_EQ(requests_with("You are summarizing a completed", "- [failed] Write README.md (codex)"), 1u);
  EXPECT_EQ(requests_with("You are summarizing a completed", GetParam().step_result), 1u);
  const auto messages = tab_messages(run);
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[1].content, "The step failed.");
  // The text is the summary's, but the exit code tells how the steps went: one failed step makes
  // it 1.
  EXPECT_EQ(messages[1].exit_code, 1);
  EXPECT_TRUE(peers::home_processes_gone(home_->home()));
}

INSTANTIATE_TEST_SUITE_P(
    Codex, AnAutoStepFails,
    testing::Values(
        // The round's time limit ends a step whose model never answers. The
        // planner's and the synthesis's rounds have the same limit, so it
        // leaves a loaded machine time to start their CLI.
        FailingStep{"stalled", {{"stall", "after_start"}}, 15000, "codex round timed out after 15 seconds."},
        // A turn that ran to its end with exit code 1 failed all the same.
        FailingStep{"server_error",
                    {{"error", {{"status", 500}, {"body", "The model server broke."}}}},
                    120000,
                    "Summary: Step failed."}),
    [](const auto& info) { return std::string(info.param.name); });

// The round's summary cannot be written: the round's message says that it
// was not, and why, before what the steps did.
TEST_F(EngineOnPeers, ARoundWhoseSummaryFailsSaysSo) {
  const Json plan = readme_plan();
  // Here the step succeeds and only the summary request is refused, with status 400. The round's
  // message must then be put together without a synthesis.
  start({{"openai_default", {{"text", "README written."}}},
         {"rules", Json::array({{{"match", {{"body_contains", "You are the orchestration planner."}}},
                                 {"reply", {{"text", plan.dump()}}}},
                                {{"match", {{"body_contains", "You are summarizing a completed"}}},
                                 {"reply", {{"error", {{"status", 400}, {"body", "summary refused"}}}}}}})}});
  qa::AutomationGoalRuleConfig one_round;
  one_round.max_rounds_per_goal = 1;
  const std::string id = plant("auto", one_round);
  qa::run_automation_run(context(), id);
  const auto messages = tab_messages(run_of(id));
  ASSERT_GE(messages.size(), 2u);
  // The message opens by saying that Claude could not write the round's summary and gives the
  // reason in brackets, so the server's text must be in it. The list of steps follows, which keeps
  // the finished work visible.
  EXPECT_TRUE(messages[1].content.starts_with("Claude 没能写出本轮的总结（")) << messages[1].content;
  EXPECT_NE(messages[1].content.find("summary refused"), std::string::npos) << messages[1].content;
  EXPECT_NE(messages[1].content.find("- Write README.md [completed]"), std::string::npos)
      << messages[1].content;
}

TEST_F(EngineOnPeers, AMissingCliFailsItsRoundsAndStartsNoJudge) {
  OfflineOptions no_clis;
  no_clis.clis_on_path = false;
  start(Json::object(), no_clis);
  const std::string id = plant("codex");
  qa::run_automation_run(context(), id);
  const qa::AutomationRun run = run_of(id);
  // Neither the worker nor a judge reached the model server, so both rounds failed before any
  // request was made.
  EXPECT_TRUE(fake_->requests().empty());
  EXPECT_EQ(run.status, "failed");
  // Each round that cannot start still counts as a failed one. After the second the failure limit
  // of the goal is reached, which ends the run instead of trying for ever.
  EXPECT_EQ(run.goals[0].round_count, 2u);
  EXPECT_EQ(run.goals[0].resolution_code, "max_failures_exceeded");
  EXPECT_EQ(run.goals[0].result_summary, "codex CLI not found");
  EXPECT_EQ(event_titles(run).back(), "Run finished with failures");
  // No prompt reaches the tab; each verdict does.
  EXPECT_EQ(message_kinds(run), (Strings{"auto-validation", "auto-validation"}));
  // With no CLI there is no judge either, but each round still gets a verdict: the fallback looks
  // at the execution output and says that validation was not available.
  EXPECT_NE(tab_messages(run)[0].content.find("验收原始输出（回退模式）：\nValidation runtime unavailable. "
                                              "Fallback heuristic inspected the latest "
                                              "execution output."),
            std::string::npos);
}

TEST_F(EngineOnPeers, ADecisionPointPausesTheGoalWithoutAJudge) {
  start({{"anthropic_default", {{"text", "Which approach do you want: A or B?"}}}});
  qa::AutomationGoalRuleConfig rules;
  // With this off, the engine may not choose between approaches by itself, so an answer that asks
  // the user to pick one stops the goal as blocked by policy.
  rules.allow_auto_select_strategy = false;
  const std::string id = plant("claude", rules);
  qa::run_automation_run(context(), id);
  const qa::AutomationRun run = run_of(id);
  EXPECT_EQ(requests_with(kJudgeMarker), 0u);
  EXPECT_EQ(run.status, "paused");
  EXPECT_EQ(run.goals[0].status, "paused");
  EXPECT_EQ(run.goals[0].attention_status, "blocked_by_policy");
  const auto messages = tab_messages(run);
  // The tab holds prompt, answer and verdict although no judge was asked: the engine writes the
  // verdict itself. It reads as blocked and has no section for raw output, since there is no
  // judge's reply to quote.
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_TRUE(messages[2].content.starts_with("验收结论：验收阻塞")) << messages[2].content;
  EXPECT_EQ(messages[2].content.find("验收原始输出"), std::string::npos);
  EXPECT_EQ(event_titles(run).back(), "Run paused");
}

// A round whose model asks to run a plain command and then a push, through
// the CLI's own shell tool; the engine answers both requests.
struct GuardedCli {
  // Names the CLI in three roles: the mode of the planted goal, the switch for the Codex arguments
  // in tool_call and the name of the test.
  const char* cli;
  // Key under which the fake server finds this CLI's scripted replies. With _default added it
  // names the reply used once the script has run out.
  const char* dialect;
  const char* tool;
  // The CLIs name the command argument of their shell tools differently: Codex reads cmd, the
  // others command. A call under the wrong key would not carry the command.
  const char* command_key;
  friend void PrintTo(const GuardedCli& cli, std::ostream* out) { *out << cli.cli; }
};

class EngineAnswersApprovals : public EngineOnPeers, public testing::WithParamInterface<GuardedCli> {
 protected:
  // Builds a scripted reply in which the model asks the CLI under test to run the command through
  // its own shell tool. The command and the tool's name come from the test parameter.
  Json tool_call(const std::string& command) const {
    const GuardedCli& cli = GetParam();
    Json arguments{{cli.command_key, command}};
    if (std::string(cli.cli) == "codex") {
      // Outside the sandbox, so Codex asks first.
      arguments["sandbox_permissions"] = "require_escalated";
      arguments["justification"] = "Run it?";
    } else {
      arguments["description"] = "Run it";
    }
    return {{"tool_call", {{"name", cli.tool}, {"arguments", arguments}}}};
  }
};

TEST_P(EngineAnswersApprovals, APlainCommandRunsAndAGuardedPushIsRefusedAndPausesTheRun) {
  const std::string dialect = GetParam().dialect;
  // The replies are used in order: the plain command first, then the guarded push. The push
  // command writes its file before it calls git, so the file would appear even if the push itself
  // failed, and its absence proves that the command never ran.
  start({{dialect, Json::array({tool_call("echo ran > ran.txt"),
                                tool_call("echo pushed > pushed.txt && git push origin main")})},
         {dialect + "_default", {{"text", "Done."}}}});
  const std::string id = plant(GetParam().cli);
  // Full access would let the CLI run anything without asking.
  edit_run(id, [](qa::AutomationRun& run) { run.permission_profile = "full-access"; });
  qa::run_automation_run(context(), id);

  const qa::AutomationRun run = run_of(id);
  // The plain command has to run in the same round; otherwise an engine that refused every request
  // would pass this test too.
  EXPECT_TRUE(std::filesystem::exists(home_->workspace() + "/ran.txt"));
  EXPECT_FALSE(std::filesystem::exists(home_->workspace() + "/pushed.txt"));
  EXPECT_EQ(requests_with(kJudgeMarker), 0u);
  EXPECT_EQ(run.status, "paused");
  const qa::AutomationGoal& goal = run.goals[0];
  // The refused round still counts, yet no judge is asked: the refusal alone settles the goal as
  // blocked by policy and pauses the run.
  EXPECT_EQ(goal.round_count, 1u);
  EXPECT_EQ(goal.attention_status, "blocked_by_policy");
  EXPECT_EQ(goal.resolution_code, "git_push_blocked");
  EXPECT_EQ(goal.requires_attention_reason,
            "Paused because the run appears ready to push changes to a remote.");
  EXPECT_EQ(event_titles(run).back(), "Run paused");
  EXPECT_TRUE(peers::home_processes_gone(home_->home()));
}

INSTANTIATE_TEST_SUITE_P(Clis, EngineAnswersApprovals,
                         testing::Values(GuardedCli{"claude", "anthropic", "Bash", "command"},
                                         GuardedCli{"codex", "openai", "exec_command", "cmd"},
                                         GuardedCli{"gemini", "gemini", "run_shell_command", "command"}),
                         [](const auto& info) { return std::string(info.param.cli); });

// Writes the four status words and then lets the sync function derive the status from them, so the
// record never holds a status that disagrees with its words. It fits runs and goals only, as
// anything that is not a run is handled as a goal.
template <class R>
void set_words(R& record, const std::string& lifecycle, const std::string& outcome,
               const std::string& attention, const std::string& resolution) {
  record.lifecycle_status = lifecycle;
  record.outcome_status = outcome;
  record.attention_status = attention;
  record.resolution_code = resolution;
  if constexpr (std::is_same_v<R, qa::AutomationRun>) {
    qa::sync_run_status(record);
  } else {
    qa::sync_goal_status(record);
  }
}

// A round that takes a few seconds, so a command can change the record while
// it runs; the engine runs on its own thread meanwhile.
class EngineCommandsDuringARound : public EngineOnPeers {
 protected:
  void SetUp() override {
    // The pieces arrive 1200 ms apart, so the first round lasts long enough for an edit to land
    // inside it. A second round would pass, so a run that ignored the command would end as
    // completed and be noticed.
    start({{"anthropic_default",
            {{"deltas", Json::array({"Working", " on", " it"})}, {"delta_interval_ms", 1200}}},
           {"rules", Json::array({judge_rule(1, verdict_reply("fail_with_feedback", false)),
                                  judge_rule(2, verdict_reply("pass", true))})}});
    id_ = plant("claude");
  }
  // Runs the engine and applies `command` once the round's model request arrived.
  template <class Fn>
  void during_the_round(Fn command) {
    // The engine blocks until the run ends and so needs a thread of its own. A jthread joins when
    // it is destroyed, which also covers the early return of the failed assertion below.
    std::jthread engine([this] { qa::run_automation_run(context(), id_); });
    ASSERT_TRUE(fake_->wait_for_requests(
        [](const std::vector<Json>& log) {
          // The server logs other kinds of request as well; only one of kind model shows that the
          // round is under way.
          for (const auto& r : log)
            if (r.value("kind", "") == "model") return true;
          return false;
        },
        std::chrono::seconds(90)));
    // The order matters: the edit comes after the model request, so the engine has already begun
    // the round, and before the join, so the engine still has to notice the change by itself.
    edit_run(id_, command);
    engine.join();
  }
  std::string id_;
};

TEST_F(EngineCommandsDuringARound, APauseEndsTheGoalAfterItsRoundAndStartsNoOther) {
  // What pausing the run writes.
  during_the_round([](qa::AutomationRun& run) {
    // The run's outcome is passed back unchanged, since a pause decides nothing about it. Run and
    // goal are both marked, as the engine deals with each of them.
    set_words(run, "stopped", run.outcome_status, "waiting_human", "manual_pause_requested");
    set_words(run.goals[0], "stopped", run.goals[0].outcome_status, "waiting_human",
              "manual_pause_requested");
  });
  const qa::AutomationRun run = run_of(id_);
  EXPECT_EQ(run.status, "paused");
  EXPECT_EQ(run.goals[0].status, "paused");
  EXPECT_EQ(run.goals[0].round_count, 1u);
  // When the round ends the engine settles the goal itself: the code written by the command is
  // replaced by judge_requested_pause, and the reason becomes the text for a pause by the user.
  EXPECT_EQ(run.goals[0].resolution_code, "judge_requested_pause");
  EXPECT_EQ(run.goals[0].requires_attention_reason, qa::kUserPauseText);
  EXPECT_EQ(requests_with("Current round: 2"), 0u);
  // The engine's last event is about the goal. It adds no Run paused of its own, because the
  // record already said that the run was paused.
  EXPECT_EQ(event_titles(run).back(), "Goal blocked");
}

TEST_F(EngineCommandsDuringARound, ACancelKeepsTheRunCancelledWithoutARunEnd) {
  // What cancelling the run writes.
  during_the_round([](qa::AutomationRun& run) {
    // Unlike a pause, a cancel sets the outcome to failed and asks for no attention. The
    // resolution code is what makes the status cancelled.
    set_words(run, "stopped", "failed", "none", "cancelled");
    set_words(run.goals[0], "stopped", "failed", "none", "cancelled");
  });
  const qa::AutomationRun run = run_of(id_);
  EXPECT_EQ(run.status, "cancelled");
  EXPECT_EQ(run.goals[0].status, "cancelled");
  // The round under way is still counted, but its result must not bring the goal or the run back
  // from cancelled.
  EXPECT_EQ(run.goals[0].round_count, 1u);
  EXPECT_EQ(requests_with("Current round: 2"), 0u);
  // Looks through all events, not just the last, because a completion written anywhere after the
  // cancel would be wrong.
  for (const auto& title : event_titles(run)) EXPECT_NE(title, "Run completed");
}

}  // namespace
