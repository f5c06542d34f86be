#pragma once
// Value types of the AppStore parts the core itself holds.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "process/active_turns.hpp"

namespace quarrow::process {
struct PtySession;         // one terminal tab's pseudo-terminal
struct RunConsoleSession;  // one workspace's run console
}  // namespace quarrow::process

namespace quarrow::core {

// The remembered Claude tool approvals; only `always_allow_by_project` is
// kept in claude-approval-rules.json, the automatic tabs live in memory.
struct ClaudeApprovalRules {
  std::map<std::string, std::set<std::string>> always_allow_by_project;
  std::set<std::string> auto_approval_tabs;
};

// How the CLIs are run, as the in-app commands chose it: a model and a
// permission mode per CLI id, one effort level, plan and fast mode. One value
// lives in the store, in memory only; runs that bring their own choices build
// a value of their own.
struct AcpSession {
  std::map<std::string, std::string> model;
  std::map<std::string, std::string> permission_mode;
  std::optional<std::string> effort_level;
  bool plan_mode = false;
  bool fast_mode = false;
  bool operator==(const AcpSession&) const = default;
};

using PtySessionMap = std::map<std::string, std::shared_ptr<process::PtySession>>;
using RunConsoleMap = std::map<std::string, std::shared_ptr<process::RunConsoleSession>>;
using ActiveTurnMap = std::map<std::string, process::ActiveTurnPtr>;

}  // namespace quarrow::core
