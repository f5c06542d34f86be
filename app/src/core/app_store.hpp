#pragma once
// The managed state of the running program: every mutable part behind its own
// poisoning lock, so work on one part never waits for another. Parts are never
// replaced; holders lock a part and change or copy its value.

#include <set>
#include <string>
#include <vector>

#include "core/app_store_parts.hpp"
#include "platform/poison_mutex.hpp"
#include "records/app_state_records.hpp"
#include "records/context_records.hpp"
#include "records/settings_records.hpp"
#include "storage/store_connection.hpp"

namespace quarrow::core {

struct AppStore {
  storage::TerminalStorage storage;           // only the database path; not locked
  SharedPart<records::AppStateDto> state;     // the application-state lock
  SharedPart<records::ContextStore> context;  // the conversation-memory lock
  SharedPart<records::AppSettings> settings;  // the settings lock
  SharedPart<PtySessionMap> pty_sessions;
  SharedPart<RunConsoleMap> run_consoles;
  SharedPart<std::vector<automation::AutomationJob>> automation_jobs;
  SharedPart<std::vector<automation::AutomationRun>> automation_runs;
  SharedPart<std::set<std::string>> automation_run_workers;
  SharedPart<std::vector<automation::AutomationWorkflow>> automation_workflows;
  SharedPart<std::vector<automation::AutomationWorkflowRun>> automation_workflow_runs;
  SharedPart<std::set<std::string>> automation_workflow_workers;
  SharedPart<automation::AutomationRuleProfile> automation_rules;
  SharedPart<catalog::AcpSession> acp_session;
  SharedPart<ClaudeApprovalRules> claude_approval_rules;
  SharedPart<ClaudePendingApprovals> claude_pending_approvals;
  SharedPart<std::set<std::string>> codex_auto_approve_tabs;
  SharedPart<CodexPendingApprovals> codex_pending_approvals;
  SharedPart<ActiveTurnMap> active_turns;  // a process::ActiveTurnRegistry
};

}  // namespace quarrow::core
