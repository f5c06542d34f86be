#pragma once
// Value types of the AppStore parts that belong to subsystems built later.
// Each stands in under the name and namespace its owner will use, so the swap
// to the real header is one include.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "process/active_turns.hpp"

namespace quarrow::process {
struct PtySession;         // one terminal tab's pseudo-terminal
struct RunConsoleSession;  // one workspace's run console
}  // namespace quarrow::process

namespace quarrow::chat {
struct ClaudePendingApproval;  // a Claude tool request waiting for the user
struct CodexPendingApproval;   // a Codex approval request waiting for the user
}  // namespace quarrow::chat

namespace quarrow::automation {
// Placeholders until the automation definitions exist; start-up only stores them.
struct AutomationJob {};
struct AutomationRun {};
struct AutomationWorkflow {};
struct AutomationWorkflowRun {};
struct AutomationRuleProfile {
  std::string id = "safe-autonomy-v1";
  std::string label = "Safe Autonomy";
};
}  // namespace quarrow::automation

namespace quarrow::catalog {
// The in-app command session state; keyed by CLI id.
struct AcpSession {
  std::map<std::string, std::string> model;
  std::map<std::string, std::string> permission_mode;
  std::optional<std::string> effort_level;
  bool plan_mode = false;
  bool fast_mode = false;
};
}  // namespace quarrow::catalog

namespace quarrow::core {

// The remembered Claude tool approvals; only `always_allow_by_project` is
// kept in claude-approval-rules.json, the automatic tabs live in memory.
struct ClaudeApprovalRules {
  std::map<std::string, std::set<std::string>> always_allow_by_project;
  std::set<std::string> auto_approval_tabs;
};

using PtySessionMap = std::map<std::string, std::shared_ptr<process::PtySession>>;
using RunConsoleMap = std::map<std::string, std::shared_ptr<process::RunConsoleSession>>;
using ClaudePendingApprovals = std::map<std::string, std::shared_ptr<chat::ClaudePendingApproval>>;
using CodexPendingApprovals = std::map<std::string, std::shared_ptr<chat::CodexPendingApproval>>;
using ActiveTurnMap = std::map<std::string, process::ActiveTurnPtr>;

}  // namespace quarrow::core
