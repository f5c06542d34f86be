#pragma once
// A Codex "/goal" command: a short-lived app-server that resumes the tab's
// thread (or starts one for a new objective), reads, sets, pauses, resumes or
// clears its goal, and, when the goal becomes active, waits for the turn the
// server runs for it. The goal is paused again after that turn, so no goal
// turns run on with nobody watching; the server is always ended and reaped.

#include <optional>
#include <string>
#include <vector>

#include "core/app_store_parts.hpp"
#include "platform/event_sink.hpp"
#include "platform/expected.hpp"
#include "process/workspace_target.hpp"
#include "records/transport_session.hpp"
#include "runtimes/codex_goal_command.hpp"
#include "runtimes/codex_turn.hpp"
#include "runtimes/internal/codex_app_server.hpp"
#include "runtimes/internal/codex_exchange.hpp"
#include "runtimes/internal/codex_turn_state.hpp"

namespace quarrow::runtimes {

struct CodexGoalRequest {
  EventSink* app = nullptr;
  std::string codex_path;
  process::RunTarget target;
  CodexGoalCommand command;
  core::AcpSession session;
  std::optional<records::AgentTransportSession> previous_transport;
  // Carried into a new thread when the tab's one cannot be resumed.
  std::vector<chat::ChatContextTurn> recent_turns;
  std::string terminal_tab_id;
  std::string message_id;
  bool write_mode = false;
  // A continuation turn's approvals reach the user through these.
  CodexApprovalRegistries approvals;
  // The tab's running turn: a Stop interrupts the goal's continuation turn.
  process::ActiveTurnPtr active_turn;
};

// The protocol of one command over a started server.
struct CodexGoalSession {
  const CodexGoalRequest& request;
  CodexAppServer& server;
  CodexExchangeContext context;
  CodexTurnState& state;
  std::string raw_mode;  // for the transport session
  std::string sandbox;   // as sent on the thread request
  std::string cwd;
  std::optional<std::string> model;
};
Expected<CodexTurnResult> open_codex_goal_session(CodexGoalSession& session);

// `partial`, when given, receives what a failed command had shown.
Expected<CodexTurnResult> run_codex_goal_command(const CodexGoalRequest& request,
                                                 CodexTurnPartial* partial = nullptr);

}  // namespace quarrow::runtimes
