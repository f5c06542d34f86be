#pragma once
// What a chat turn's worker thread receives from send_chat_message: one job
// per turn, moved into the thread, owned there until the thread ends.

#include <optional>
#include <string>

#include "core/app_store.hpp"
#include "platform/event_sink.hpp"
#include "runtimes/cli_driver.hpp"
#include "runtimes/codex_goal_command.hpp"
#include "storage/store_connection.hpp"
#include "turns/turn_recorder.hpp"

namespace quarrow::turns {

struct ChatTurnJob {
  RecordedTurnPtr recorded;  // holds the tab and keeps `turn.app` alive
  const runtimes::CliDriver* driver = nullptr;
  runtimes::TurnRequest turn;
  // What the turn's records keep besides the turn itself.
  std::string user_prompt;
  storage::TerminalStorage storage;
  std::string workspace_id;
  std::string project_root;  // the resolved root: the local folder or the remote path
  std::string project_name;
  SharedPart<records::ContextStore> context_store;
  SharedPart<records::AppStateDto> app_state;
  // Where the tab's queued prompt runs once the turn ended; none runs without
  // them (a test's job) or when the program quits.
  core::AppStore* store = nullptr;
  EventSinkPtr pages;
};

// A Codex "/goal" prompt, read into what the goal worker does.
using CodexGoalCommand = runtimes::CodexGoalCommand;

struct CodexGoalJob {
  RecordedTurnPtr recorded;  // its tab runs one turn at a time
  const runtimes::CliDriver* driver = nullptr;
  // The chat side's Codex approvals in `turn.approvals`, for a continuation
  // turn's requests.
  runtimes::TurnRequest turn;
  CodexGoalCommand goal_command;
  core::AppStore* store = nullptr;  // as ChatTurnJob's
  EventSinkPtr pages;
};

}  // namespace quarrow::turns
