/*
 * Gives a workflow run its in-memory form and ties its members to JSON keys. A run holds its node
 * runs, CLI sessions and events by value, so copying it copies the whole tree and `==` compares it
 * in depth. Links to the workflow, to graph nodes and to child automation runs are ids only and
 * have to be looked up elsewhere. The Record specialisations below pair keys with member pointers:
 * a key given `use_default` may be missing when read, while one without a default must be there.
 */
#pragma once
// One execution of a workflow (automation-workflow-runs.json, newest first):
// its status, the chat tab its nodes share, the latest CLI session of each CLI
// its nodes used, one node run per node and its event log.

#include <optional>
#include <string>
#include <vector>

#include "automation/internal/events.hpp"
#include "records/record_kit.hpp"
#include "records/transport_session.hpp"

namespace quarrow::automation {

// A CLI's session handle as a workflow run keeps it: the keys of
// AgentTransportSession, copied one to one, under its own record name; the
// array form may stop after `cliId` and `kind`.
struct WorkflowCliSessionRef : records::AgentTransportSession {
  // The defaulted comparison covers the inherited session handle too, so two references are equal
  // only when the whole handle matches.
  bool operator==(const WorkflowCliSessionRef&) const = default;
};

// Pairs one graph node with the child run that carries it out. It names its owner through
// `workflow_run_id` although it is stored inside that owner, so both ids must agree when a node
// run is built.
struct AutomationWorkflowNodeRun {
  std::string id;
  std::string workflow_run_id;
  std::string node_id;
  std::string label;
  std::string goal;
  // Refers to the child run by id and copies nothing from it; unset when the node run has no
  // child.
  std::optional<std::string> automation_run_id;
  std::string status;                        // "queued", "running", or the child run's status word
  // Uses the same two words as an edge's `on` in workflows.hpp, so the value can be matched
  // against the edges leaving `node_id`.
  std::optional<std::string> branch_result;  // "success", "fail"
  std::optional<std::string> used_cli;
  std::optional<WorkflowCliSessionRef> transport_session;
  std::optional<std::string> status_summary;
  std::optional<std::string> started_at;
  std::optional<std::string> completed_at;
  std::string updated_at;

  bool operator==(const AutomationWorkflowNodeRun&) const = default;
};

struct AutomationWorkflowRun {
  std::string id;
  std::string workflow_id;
  // Kept by value beside the id, so the run still has a name to report when its workflow is gone.
  std::string workflow_name;
  std::string trigger_source;  // "manual", "cron"
  std::string workspace_id;
  std::string project_root;
  std::string project_name;
  // "scheduled", "running", "paused", "completed", "failed", "cancelled".
  std::string status;
  std::optional<std::string> status_summary;
  std::optional<std::string> scheduled_start_at;
  std::string shared_terminal_tab_id;
  std::string entry_node_id;
  // Optional, unlike `entry_node_id`: a run may have no current node, and readers must test for
  // that.
  std::optional<std::string> current_node_id;
  // The run's own copy of the mail switch; changing the workflow's switch does not alter it.
  bool email_notification_enabled = false;
  // A vector does not enforce that limit, so code that records a session has to replace the CLI's
  // earlier entry instead of appending another.
  std::vector<WorkflowCliSessionRef> cli_sessions;  // at most one per CLI
  std::vector<AutomationWorkflowNodeRun> node_runs;
  // Keeping this order means that a new event goes in at the front.
  std::vector<AutomationEvent> events;  // newest first
  std::optional<std::string> started_at;
  std::optional<std::string> completed_at;
  std::string created_at;
  std::string updated_at;

  bool operator==(const AutomationWorkflowRun&) const = default;
};

}  // namespace quarrow::automation

template <>
struct quarrow::records::Record<quarrow::automation::WorkflowCliSessionRef> {
  // Passing the derived type to the shared list makes the member pointers belong to this record,
  // so its keys cannot drift from those of the transport session.
  static constexpr std::string_view name = "WorkflowCliSessionRef";
  static constexpr auto fields() {
    return field_lists::transport_session<quarrow::automation::WorkflowCliSessionRef>(use_default);
  }
};

template <>
struct quarrow::records::Record<quarrow::automation::AutomationWorkflowNodeRun> {
  static constexpr std::string_view name = "AutomationWorkflowNodeRun";
  static constexpr auto fields() {
    using N = quarrow::automation::AutomationWorkflowNodeRun;
    // The keys without a default are the plain strings; the optional members may be missing. A
    // queued node run can thus be read back without "automationRunId", "branchResult" or
    // "completedAt".
    return FieldList{field("id", &N::id),
                     field("workflowRunId", &N::workflow_run_id),
                     field("nodeId", &N::node_id),
                     field("label", &N::label),
                     field("goal", &N::goal),
                     field("automationRunId", &N::automation_run_id, use_default),
                     field("status", &N::status),
                     field("branchResult", &N::branch_result, use_default),
                     field("usedCli", &N::used_cli, use_default),
                     field("transportSession", &N::transport_session, use_default),
                     field("statusSummary", &N::status_summary, use_default),
                     field("startedAt", &N::started_at, use_default),
                     field("completedAt", &N::completed_at, use_default),
                     field("updatedAt", &N::updated_at)};
  }
};

template <>
struct quarrow::records::Record<quarrow::automation::AutomationWorkflowRun> {
  static constexpr std::string_view name = "AutomationWorkflowRun";
  static constexpr auto fields() {
    using W = quarrow::automation::AutomationWorkflowRun;
    // Defaults make lists and switches optional as well: an object without "nodeRuns", "events"
    // and "emailNotificationEnabled" reads as two empty lists and false. One without "status" or
    // "updatedAt" does not read. A new member needs a line here, or it is lost when the run is
    // written and read back.
    return FieldList{field("id", &W::id),
                     field("workflowId", &W::workflow_id),
                     field("workflowName", &W::workflow_name),
                     field("triggerSource", &W::trigger_source),
                     field("workspaceId", &W::workspace_id),
                     field("projectRoot", &W::project_root),
                     field("projectName", &W::project_name),
                     field("status", &W::status),
                     field("statusSummary", &W::status_summary, use_default),
                     field("scheduledStartAt", &W::scheduled_start_at, use_default),
                     field("sharedTerminalTabId", &W::shared_terminal_tab_id),
                     field("entryNodeId", &W::entry_node_id),
                     field("currentNodeId", &W::current_node_id, use_default),
                     field("emailNotificationEnabled", &W::email_notification_enabled, use_default),
                     field("cliSessions", &W::cli_sessions, use_default),
                     field("nodeRuns", &W::node_runs, use_default),
                     field("events", &W::events, use_default),
                     field("startedAt", &W::started_at, use_default),
                     field("completedAt", &W::completed_at, use_default),
                     field("createdAt", &W::created_at),
                     field("updatedAt", &W::updated_at)};
  }
};
