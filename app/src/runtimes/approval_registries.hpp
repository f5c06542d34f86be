#pragma once
// Where a running turn waits for the user's answer to a CLI's permission
// request, and the in-memory registries the chat commands reach those waits
// through: the Claude and Codex requests waiting, and the Codex tabs in
// automatic approval (the Claude ones live in ClaudeApprovalRules). All of
// them are empty at start and never saved. An unattended turn has none of
// that: a decider answers its requests in place of the user.

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "chat/chat_requests.hpp"
#include "platform/poison_mutex.hpp"
#include "process/active_turns.hpp"

namespace quarrow::runtimes {

// Where one permission request's decision arrives. The first decision wins;
// a channel closed without one counts as deny.
class ApprovalChannel {
 public:
  // False when the waiting side is gone (it gave up or already has its
  // decision), so the caller can tell the user the request is over.
  bool decide(chat::ApprovalDecision decision);
  void close();
  // Blocks until a decision or the close, checking `give_up` every
  // `poll_ms`; a wait given up (the turn stopped, the CLI ended) is a deny.
  // Once it returns, later decisions are refused.
  chat::ApprovalDecision wait(const std::function<bool()>& give_up, int poll_ms = 100);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<chat::ApprovalDecision> decision_;
  bool closed_ = false;
};

struct PendingApproval {
  std::shared_ptr<ApprovalChannel> channel;
  std::string terminal_tab_id;
};

// Claude permission requests waiting for the user, by request id.
using PendingApprovals = std::map<std::string, PendingApproval>;

// Codex approval requests waiting for the user, by the id their block shows.
struct CodexPendingApprovals {
  PendingApprovals entries;
};

// Tabs whose Codex requests are accepted without asking.
struct CodexAutoApprovalTabs {
  std::set<std::string> tabs;
};

// The chat side's Codex registries, shared by every exchange of a tab.
struct CodexApprovalRegistries {
  SharedPart<CodexAutoApprovalTabs> auto_approval_tabs = make_part<CodexAutoApprovalTabs>();
  SharedPart<CodexPendingApprovals> pending_approvals = make_part<CodexPendingApprovals>();
};

// A permission request as the decider of an unattended turn sees it.
struct ApprovalAsk {
  std::string tool_name;
  std::optional<std::string> command;  // the command line a command request would run
  std::optional<std::string> path;     // the file a file tool would read or write
};

struct ApprovalAnswer {
  chat::ApprovalDecision decision = chat::ApprovalDecision::Deny;
  bool end_turn = false;  // the turn stops once the answer is sent
};

// Answers a turn's requests at once; no block waits for anyone.
using ApprovalDecider = std::function<ApprovalAnswer(const ApprovalAsk&)>;

// After an answer that ends the turn: asks the turn to stop, as the user's
// stop does.
void end_turn_after_answer(const ApprovalAnswer& answer, process::ActiveTurn* turn);

}  // namespace quarrow::runtimes
