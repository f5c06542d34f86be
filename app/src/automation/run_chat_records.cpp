/*
 * Connects automation runs to the stored chats, which are keyed by terminal tab id. A goal has its
 * conversation under its own tab, while the nodes of a workflow run log into one tab shared by the
 * whole run. Where a tab has no stored session yet, a new one is built from the run's workspace
 * and project fields. The remaining functions find a CLI session that can be continued, convert it
 * for workflow use and put node counts into words.
 */
#include "automation/internal/run_chat_records.hpp"

#include "core/app_state_ops.hpp"
#include "platform/ids.hpp"
#include "records/record_helpers.hpp"
#include "runtimes/transport_session.hpp"
#include "storage/message_store.hpp"
#include "storage/task_kernel.hpp"
#include "storage/terminal_state_store.hpp"

namespace quarrow::automation {
namespace {

// Only builds the session in memory. It reaches storage when a caller writes it, as
// append_workflow_log_message does through its seed.
storage::PersistedConversationSession new_session(const std::string& tab, const std::string& workspace_id,
                                                  const std::string& project_root,
                                                  const std::string& project_name) {
  storage::PersistedConversationSession session;
  session.id = make_id("session");
  session.terminal_tab_id = tab;
  session.workspace_id = workspace_id;
  session.project_root = project_root;
  session.project_name = project_name;
  session.created_at = core::format_local_timestamp();
  session.updated_at = session.created_at;
  return session;
}

}  // namespace

Expected<storage::PersistedConversationSession> load_or_create_goal_session(
    const storage::TerminalStorage& storage, const AutomationRun& run, const AutomationGoal& goal) {
  // Two layers are unpacked here: a failed load is passed on as an error, whereas a load that
  // finds nothing leads to a new session.
  auto loaded = storage::load_terminal_session(storage, goal.synthetic_terminal_tab_id);
  if (!loaded) return std::move(loaded).take_error();
  if (*loaded) return std::move(**loaded);
  return new_session(goal.synthetic_terminal_tab_id, run.workspace_id, run.project_root, run.project_name);
}

Status finalize_goal_round_message(const storage::TerminalStorage& storage, const AutomationGoal& goal,
                                   const std::string& message_id, const GoalRoundOutcome& outcome) {
  storage::MessageFinalizeRequest request;
  request.terminal_tab_id = goal.synthetic_terminal_tab_id;
  request.message_id = message_id;
  request.content = outcome.content;
  request.raw_content = outcome.content;
  request.content_format = "log";
  // The field stays unset for a round without blocks, so an empty list is not sent as if it were
  // content.
  if (!outcome.blocks.empty()) request.blocks = outcome.blocks;
  // Kind and session are set together or not at all, so the request does not name a transport
  // without its session.
  if (outcome.transport_session) {
    request.transport_kind = outcome.transport_session->kind;
    request.transport_session = outcome.transport_session;
  }
  request.exit_code = outcome.exit_code;
  request.updated_at = core::format_local_timestamp();
  return storage::finalize_chat_message(storage, request);
}

Status append_workflow_log_message(const storage::TerminalStorage& storage, const AutomationWorkflowRun& run,
                                   const std::string& node_id, const std::optional<std::string>& child_run_id,
                                   const std::string& text) {
  auto loaded = storage::load_terminal_session(storage, run.shared_terminal_tab_id);
  if (!loaded) return std::move(loaded).take_error();
  storage::MessageSessionSeed seed;
  seed.terminal_tab_id = run.shared_terminal_tab_id;
  // The seed carries a complete session along with the message, so the first log line of a run
  // also brings the session its tab still lacks.
  seed.session =
      *loaded ? std::move(**loaded)
              : new_session(run.shared_terminal_tab_id, run.workspace_id, run.project_root, run.project_name);
  storage::PersistedChatMessage message;
  message.id = make_id("wf-log");
  message.role = "system";
  // May be empty, for a log line that belongs to a node but to no child run.
  message.automation_run_id = child_run_id;
  message.workflow_run_id = run.id;
  message.workflow_node_id = node_id;
  message.timestamp = core::format_local_timestamp();
  message.content = text;
  message.raw_content = text;
  message.content_format = "log";
  seed.messages.push_back(std::move(message));
  return storage::append_message_seeds(storage, {std::move(seed)});
}

std::optional<records::AgentTransportSession> resumable_session_from_kernel(
    const storage::TerminalStorage& storage, const std::string& terminal_tab_id, const std::string& cli_id) {
  auto kernel = storage::get_task_kernel(storage, terminal_tab_id);
  // A failed read is handled like a missing kernel: the caller learns only that there is nothing
  // to resume.
  if (!kernel || !*kernel) return std::nullopt;
  // Points into the kernel's own list, so `kernel` must outlive it and the list must not change
  // meanwhile.
  const storage::KernelSessionRef* newest = nullptr;
  for (const auto& ref : (*kernel)->session_refs) {
    if (ref.cli_id != cli_id) continue;
    // On equal stamps the later entry wins: for refs stamped 5, 7 and 7 the third is taken.
    if (!newest || ref.last_sync_at >= newest->last_sync_at) newest = &ref;
  }
  // Tested after the choice, not during it: when the newest session of this CLI cannot be resumed,
  // an older one that could is not used instead.
  if (!newest || !newest->resume_capable) return std::nullopt;
  // An id made up only of whitespace counts as no id.
  if (!newest->native_session_id || records::trim_unicode_whitespace_view(*newest->native_session_id).empty())
    return std::nullopt;
  records::AgentTransportSession session;
  session.cli_id = newest->cli_id;
  // A ref without a recorded kind gets the one that belongs to its CLI.
  session.kind = newest->transport_kind.value_or(runtimes::transport_kind_for_cli(newest->cli_id));
  session.thread_id = newest->native_session_id;
  session.turn_id = newest->native_turn_id;
  session.model = newest->model;
  session.permission_mode = newest->permission_mode;
  session.last_sync_at = newest->last_sync_at;
  return session;
}

WorkflowCliSessionRef workflow_cli_session_ref_from_transport_session(
    const records::AgentTransportSession& session) {
  WorkflowCliSessionRef ref;
  // Assigns only the base part; the fields that the ref adds of its own keep their initial values.
  static_cast<records::AgentTransportSession&>(ref) = session;
  return ref;
}

// Nodes in other states count only towards the total. Five nodes with two completed and one failed
// give "2/5 completed", then "1 failed"; an empty list gives "0/5" style text with zeros, that is
// "0/0 completed" and "0 failed".
std::string summarize_workflow_node_counts(const std::vector<AutomationWorkflowNodeRun>& node_runs) {
  std::size_t completed = 0;
  std::size_t failed = 0;
  for (const auto& node : node_runs) {
    completed += node.status == "completed";
    failed += node.status == "failed";
  }
  return std::to_string(completed) + "/" + std::to_string(node_runs.size()) + " completed \u2022 " +
         std::to_string(failed) + " failed";
}

}  // namespace quarrow::automation
