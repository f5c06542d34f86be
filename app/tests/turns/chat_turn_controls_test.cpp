// The stop button, the approval answers and the tab approval mode, on the
// store's registries with waits of our own standing in for running turns.

#include "turns/chat_turn_controls.hpp"

#include <gtest/gtest.h>

#include <future>

#include "runtimes/approval_registries.hpp"
#include "runtimes/gemini_approvals.hpp"
#include "turns/turns_startup.hpp"

namespace quarrow::turns {
namespace {

using chat::ApprovalDecision;
using runtimes::ApprovalChannel;

// Each test calls the chat commands straight on a store that holds only registries, and plays the
// running turn itself. A waiting helper puts a channel into one CLI's registry and blocks on it in
// a second thread; the test then answers by request id, and the future hands back the decision the
// wait received. The *_auto readers show whose tab set the command changed. Every TEST_F gets its
// own fixture, so no entry carries over from one test to the next.
class ChatTurnControls : public testing::Test {
 protected:
  void SetUp() override {
    // These two registries are members of the store, so they are filled by hand. The ones read
    // through store.part are there once the startup steps have run, so the steps must come before
    // any helper is used.
    store.claude_approval_rules = make_part<core::ClaudeApprovalRules>();
    store.active_turns = make_part<core::ActiveTurnMap>();
    core::StartupSteps steps;
    add_startup_steps(steps);
    for (auto& step : steps.assemble) step(store, nullptr);
  }

  // A request waiting in the registry of that CLI; the future gives the decision.
  std::future<ApprovalDecision> waiting(bool codex, const std::string& id, const std::string& tab) {
    // The registry entry and the waiting thread share the channel, so it outlives the entry that
    // an answer removes.
    auto channel = std::make_shared<ApprovalChannel>();
    runtimes::PendingApproval entry{channel, tab};
    // Codex keeps its requests in a member of its part, while for Claude the part itself is the
    // map.
    if (codex)
      store.part<runtimes::CodexPendingApprovals>()->lock().value()->entries.emplace(id, entry);
    else
      store.part<runtimes::PendingApprovals>()->lock().value()->emplace(id, entry);
    // launch::async starts the wait at once on its own thread. The destructor of such a future
    // blocks until the wait returns, so a request that is never answered hangs the test instead of
    // failing it.
    return std::async(std::launch::async, [channel] { return channel->wait({}); });
  }

  std::future<ApprovalDecision> waiting_gemini(const std::string& id, const std::string& tab) {
    auto channel = std::make_shared<ApprovalChannel>();
    // Gemini holds its waiting requests and its automatic tabs in one part, under one lock.
    store.part<runtimes::GeminiApprovals>()->lock().value()->pending.emplace(
        id, runtimes::PendingApproval{channel, tab});
    return std::async(std::launch::async, [channel] { return channel->wait({}); });
  }
  bool gemini_auto(const std::string& tab) {
    return store.part<runtimes::GeminiApprovals>()->lock().value()->auto_approval_tabs.contains(tab);
  }

  bool claude_auto(const std::string& tab) {
    return store.claude_approval_rules->lock().value()->auto_approval_tabs.contains(tab);
  }
  bool codex_auto(const std::string& tab) {
    return store.part<runtimes::CodexAutoApprovalTabs>()->lock().value()->tabs.contains(tab);
  }

  // No CLI is named here: the id alone has to lead to the registry that holds the request.
  Expected<chat::AssistantApprovalResult> answer(const std::string& id, const std::string& decision) {
    return respond_assistant_approval(store, {id, decision});
  }

  core::AppStore store;
};

TEST_F(ChatTurnControls, AnswersReachTheWaitingTurnOnce) {
  auto once = waiting(false, "r1", "T");
  ASSERT_TRUE(answer("r1", "allowOnce").value().applied);
  EXPECT_EQ(once.get(), ApprovalDecision::AllowOnce);
  EXPECT_FALSE(answer("r1", "deny").value().applied);  // the entry is gone
  EXPECT_FALSE(answer("nobody", "deny").value().applied);
  EXPECT_FALSE(claude_auto("T"));

  // The words must match exactly, case included. r1 is already gone by now, yet the result is an
  // error and not applied = false, so the word is judged before the id is looked up.
  for (const char* word : {"AllowOnce", "", "allow"}) {
    auto refused = answer("r1", word);
    ASSERT_FALSE(refused.ok()) << word;
    EXPECT_EQ(refused.error(), "Unknown approval decision.");
  }
}

// Each CLI asks in a tab of its own (T, U, V), so a set that was switched by mistake cannot hide
// behind an earlier answer.
TEST_F(ChatTurnControls, AllowAlwaysSwitchesOnlyTheAskingCli) {
  auto claude = waiting(false, "c1", "T");
  ASSERT_TRUE(answer("c1", "allowAlways").value().applied);
  EXPECT_EQ(claude.get(), ApprovalDecision::AllowAlways);
  EXPECT_TRUE(claude_auto("T"));
  EXPECT_FALSE(codex_auto("T"));

  auto codex = waiting(true, "m:0", "U");
  ASSERT_TRUE(answer("m:0", "allowAlways").value().applied);
  EXPECT_EQ(codex.get(), ApprovalDecision::AllowAlways);
  EXPECT_TRUE(codex_auto("U"));
  EXPECT_FALSE(claude_auto("U"));

  auto gemini = waiting_gemini("g:0", "V");
  ASSERT_TRUE(answer("g:0", "allowAlways").value().applied);
  EXPECT_EQ(gemini.get(), ApprovalDecision::AllowAlways);
  EXPECT_TRUE(gemini_auto("V"));
  EXPECT_FALSE(codex_auto("V") || claude_auto("V"));

  ASSERT_TRUE(set_tab_tool_approval_mode(store, {"T", "manual"}).ok());
  EXPECT_FALSE(claude_auto("T"));
}

TEST_F(ChatTurnControls, AWaitThatEndedIsNoLongerActive) {
  auto channel = std::make_shared<ApprovalChannel>();
  store.part<runtimes::PendingApprovals>()->lock().value()->emplace("gone",
                                                                    runtimes::PendingApproval{channel, "T"});
  // The turn gave up waiting (interrupted) but its entry is still there.
  EXPECT_EQ(channel->wait([] { return true; }), ApprovalDecision::Deny);
  // The first late answer fails, but it also takes the stale entry out. The second therefore finds
  // nothing and reports applied = false without an error.
  auto late = answer("gone", "allowOnce");
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error(), "Assistant approval request is no longer active.");
  EXPECT_FALSE(answer("gone", "allowOnce").value().applied);
}

TEST_F(ChatTurnControls, TheModeSwitchesBothClis) {
  ASSERT_TRUE(set_tab_tool_approval_mode(store, {"T", "manual"}).ok());  // never automatic: fine
  ASSERT_TRUE(set_tab_tool_approval_mode(store, {"T", "auto"}).ok());
  EXPECT_TRUE(claude_auto("T") && codex_auto("T") && gemini_auto("T"));
  ASSERT_TRUE(set_tab_tool_approval_mode(store, {"T", "manual"}).ok());
  EXPECT_FALSE(claude_auto("T") || codex_auto("T") || gemini_auto("T"));
  auto refused = set_tab_tool_approval_mode(store, {"T", "Auto"});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Unknown tool approval mode.");
}

// A turn is found by tab and message id together, and case counts: M1 does not reach m1, and its
// interrupt flag stays unset.
TEST_F(ChatTurnControls, InterruptFindsOnlyTheExactKey) {
  auto turn = process::register_active_turn(*store.active_turns, "tab", "m1").value();
  const auto not_running = interrupt_chat_turn(store, "tab", "M1").value();
  EXPECT_EQ(not_running.status, "notRunning");
  EXPECT_FALSE(turn->interrupt_requested.load());

  // Nothing attached yet: the stop waits for the process.
  auto pending = interrupt_chat_turn(store, "tab", "m1").value();
  EXPECT_EQ(pending.status, "accepted");
  EXPECT_TRUE(pending.accepted && pending.pending);
  EXPECT_TRUE(turn->interrupt_requested.load());

  process::unregister_active_turn(*store.active_turns, "tab", "m1", turn);
  EXPECT_EQ(interrupt_chat_turn(store, "tab", "m1").value().status, "notRunning");
}

}  // namespace
}  // namespace quarrow::turns
