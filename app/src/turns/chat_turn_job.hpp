#pragma once
// What a chat turn's worker thread receives from send_chat_message: one job
// per turn, moved into the thread, owned there until the thread ends.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalog/skill_records.hpp"
#include "chat/chat_message_block.hpp"
#include "chat/chat_requests.hpp"
#include "core/app_store.hpp"
#include "platform/event_sink.hpp"
#include "process/active_turns.hpp"
#include "process/workspace_target.hpp"
#include "records/transport_session.hpp"
#include "runtimes/approval_registries.hpp"
#include "runtimes/codex_goal_command.hpp"
#include "runtimes/gemini_approvals.hpp"
#include "storage/store_connection.hpp"

namespace quarrow::turns {

struct ChatTurnJob {
  EventSinkPtr app;
  std::optional<records::AgentTransportSession> transport_session;
  std::string program;  // the CLI's command path, or its name on an SSH host
  std::string prompt;   // the composed prompt the CLI receives
  std::vector<std::string> image_attachments;
  std::vector<catalog::CliSkillItem> skills;  // Codex: the skill the prompt mentioned
  std::string terminal_tab_id;
  std::string message_id;
  std::string cli_id;
  std::string user_prompt;
  std::string composed_prompt;
  storage::TerminalStorage storage;
  std::string event_tab_id;
  std::string workspace_id;
  std::string project_root;  // the resolved root: the local folder or the remote path
  std::string project_name;
  std::vector<chat::ChatContextTurn> recent_turns;
  std::string transport_kind;
  process::WorkspaceTarget target;
  core::AcpSession session_options;
  // Claude
  SharedPart<core::ClaudeApprovalRules> claude_approval_rules;
  SharedPart<runtimes::PendingApprovals> claude_pending_approvals;
  // Codex
  SharedPart<runtimes::CodexAutoApprovalTabs> codex_auto_approval_tabs;
  SharedPart<runtimes::CodexPendingApprovals> codex_pending_approvals;
  // Gemini
  SharedPart<runtimes::GeminiApprovals> gemini_approvals;
  process::ActiveTurnPtr active_turn;
  SharedPart<records::ContextStore> context_store;
  SharedPart<core::ActiveTurnMap> active_turns;
  SharedPart<records::AppStateDto> app_state;
  std::uint64_t process_timeout_ms = 0;  // Claude and Gemini
  bool write_mode = false;               // write mode on and plan mode off
  // Blocks the message shows before the runtime's own (an orchestration's
  // plan and step blocks); the runtime streams them ahead of its blocks and
  // returns only its own. Empty for chat turns.
  std::vector<chat::ChatMessageBlock> leading_blocks;
};

// A Codex "/goal" prompt, read into what the goal worker does.
using CodexGoalCommand = runtimes::CodexGoalCommand;

struct CodexGoalJob {
  EventSinkPtr app;
  std::optional<records::AgentTransportSession> transport_session;
  CodexGoalCommand goal_command;
  std::string program;
  std::string terminal_tab_id;
  std::string message_id;
  std::string transport_kind;
  process::WorkspaceTarget target;
  core::AcpSession session_options;
  bool write_mode = false;
  // The chat side's Codex approvals, for a continuation turn's requests.
  SharedPart<runtimes::CodexAutoApprovalTabs> codex_auto_approval_tabs;
  SharedPart<runtimes::CodexPendingApprovals> codex_pending_approvals;
};

}  // namespace quarrow::turns
