#pragma once
// One chat turn through the Codex CLI: a fresh app-server per turn (locally
// or over SSH), the tab's thread started or resumed, one turn with the
// prompt, its images and skills, and every message up to the turn's
// completion handled on the caller's thread, which the call blocks. A Stop
// goes to the server through the active turn; the turn then completes as
// "interrupted". However the turn ends, the server is ended and reaped.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalog/skill_records.hpp"
#include "chat/chat_message_block.hpp"
#include "chat/chat_requests.hpp"
#include "core/app_store_parts.hpp"
#include "platform/event_sink.hpp"
#include "platform/expected.hpp"
#include "process/active_turns.hpp"
#include "process/workspace_target.hpp"
#include "records/transport_session.hpp"
#include "runtimes/approval_registries.hpp"
#include "runtimes/token_usage.hpp"

namespace quarrow::runtimes {

// How long the app-server may take to answer each step of its handshake
// (initialize, thread/start or thread/resume).
inline constexpr std::chrono::seconds kCodexHandshakeLimit{60};

struct CodexTurnRequest {
  EventSink* app = nullptr;
  std::string codex_path;
  process::RunTarget target;
  std::string prompt;
  // Local files, "data:" URLs or web addresses.
  std::vector<std::string> image_paths;
  std::vector<catalog::CliSkillItem> skills;
  core::AcpSession session;
  std::optional<records::AgentTransportSession> previous_transport;
  // Carried into a new thread when the tab's own cannot be resumed.
  std::vector<chat::ChatContextTurn> recent_turns;
  std::string terminal_tab_id;
  std::string message_id;
  bool write_mode = false;
  CodexApprovalRegistries approvals;
  // Set for unattended turns: answers every approval request in place of the user.
  ApprovalDecider approval_decider;
  // When the server asks before a command: "untrusted" asks before every
  // command it does not know to be safe.
  std::string approval_policy = "on-request";
  // Shown ahead of the turn's own blocks while it streams.
  std::vector<chat::ChatMessageBlock> earlier_blocks;
  // None for runs nobody can stop.
  process::ActiveTurnPtr active_turn;
  std::chrono::seconds handshake_limit = kCodexHandshakeLimit;
};

struct CodexTurnResult {
  records::AgentTransportSession transport_session;
  TokenUsage usage;
  std::string content;
  std::string raw_content;
  std::string content_format;
  std::vector<chat::ChatMessageBlock> blocks;
  std::optional<std::int32_t> exit_code;
};

// What a failed turn had streamed before it failed.
struct CodexTurnPartial {
  std::string text;
  std::vector<chat::ChatMessageBlock> blocks;
  // The thread the server named before the failure.
  std::optional<std::string> thread_id;
  // The server ended before the turn did; the error is the words of what happened.
  bool ended_early = false;
  std::optional<std::int32_t> exit_code;
};

// A failed turn's error text; `partial`, when given, receives what it had
// streamed.
Expected<CodexTurnResult> run_codex_turn(CodexTurnRequest request, CodexTurnPartial* partial = nullptr);

}  // namespace quarrow::runtimes
