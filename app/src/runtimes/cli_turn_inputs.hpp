#pragma once
// What every chat turn of the Claude and Gemini CLIs is started with; each
// runtime's request adds its own limits and approval state.

#include <optional>
#include <string>
#include <vector>

#include "chat/chat_requests.hpp"
#include "core/app_store_parts.hpp"
#include "platform/event_sink.hpp"
#include "process/active_turns.hpp"
#include "process/workspace_target.hpp"
#include "records/transport_session.hpp"
#include "runtimes/approval_registries.hpp"

namespace quarrow::runtimes {

struct CliTurnInputs {
  EventSink* app = nullptr;
  std::string program;
  process::RunTarget target;
  std::string prompt;
  std::vector<std::string> image_attachments;
  core::AcpSession session_options;
  std::optional<records::AgentTransportSession> previous_session;
  // The tab's recent turns: when its session cannot be resumed, the new
  // session's prompt carries them.
  std::vector<chat::ChatContextTurn> recent_turns;
  std::string terminal_tab_id;
  std::string message_id;
  bool write_mode = false;
  // None for runs nobody can stop (automation runs, unattended turns).
  process::ActiveTurnPtr active_turn;
  // Set for unattended turns: answers every permission request the mode
  // leaves open, in place of the user.
  ApprovalDecider approval_decider;
};

}  // namespace quarrow::runtimes
