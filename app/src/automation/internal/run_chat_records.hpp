#pragma once
// Unattended work as chat in terminal tabs: the conversation of a goal's tab,
// the finalising of a goal round's reply, the log lines of a workflow run's
// shared tab, and the CLI sessions kept in the tabs' task kernels.

#include <optional>
#include <string>
#include <vector>

#include "automation/internal/goal_round_outcome.hpp"
#include "automation/internal/runs.hpp"
#include "automation/internal/workflow_runs.hpp"
#include "platform/expected.hpp"
#include "records/transport_session.hpp"
#include "storage/store_connection.hpp"
#include "storage/terminal_records.hpp"

namespace quarrow::automation {

// The stored conversation of the goal's tab, else a new one (not stored
// here: the first append stores it).
Expected<storage::PersistedConversationSession> load_or_create_goal_session(
    const storage::TerminalStorage& storage, const AutomationRun& run, const AutomationGoal& goal);

// Completes the round's assistant message with the outcome; its content
// format is always "log".
Status finalize_goal_round_message(const storage::TerminalStorage& storage, const AutomationGoal& goal,
                                   const std::string& message_id, const GoalRoundOutcome& outcome);

// One "system" log message in the workflow run's shared tab.
Status append_workflow_log_message(const storage::TerminalStorage& storage, const AutomationWorkflowRun& run,
                                   const std::string& node_id, const std::optional<std::string>& child_run_id,
                                   const std::string& text);

// The newest session reference of the CLI in the tab's task kernel, when it
// can be resumed; none on any failure.
std::optional<records::AgentTransportSession> resumable_session_from_kernel(
    const storage::TerminalStorage& storage, const std::string& terminal_tab_id, const std::string& cli_id);

WorkflowCliSessionRef workflow_cli_session_ref_from_transport_session(
    const records::AgentTransportSession& session);

// "2/4 completed • 1 failed".
std::string summarize_workflow_node_counts(const std::vector<AutomationWorkflowNodeRun>& node_runs);

}  // namespace quarrow::automation
