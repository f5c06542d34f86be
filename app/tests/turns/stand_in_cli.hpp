#pragma once
// What the turn tests against stand-in CLIs (shell scripts) share: the files
// a script writes down (its process ids, what it was sent), whether those
// processes still run, and a chat turn job that runs one script.

#include <sys/resource.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/recording_event_sink.hpp"
#include "process/active_turns.hpp"
#include "process/run_targets.hpp"
#include "storage/store_connection.hpp"
#include "support/process_state.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "turns/chat_turn_worker.hpp"

namespace quarrow::turns::stand_in {

inline std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

inline bool holds(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The processes of "pids" (one id a line) still running.
inline std::vector<pid_t> live_pids_now(const quarrow_test::TempDir& dir) {
  std::vector<pid_t> out;
  for (const auto& line : lines_of(dir.file("pids")))
    if (const pid_t pid = static_cast<pid_t>(std::stol(line)); quarrow_test::running(pid)) out.push_back(pid);
  return out;
}

// The CLI's processes still running a while after the turn ended: a member
// already sent SIGKILL may wait for a core of a loaded machine to exit.
inline std::vector<pid_t> live_pids(const quarrow_test::TempDir& dir) {
  (void)quarrow_test::wait_until([&] { return live_pids_now(dir).empty(); }, std::chrono::seconds(10));
  return live_pids_now(dir);
}

// The most this test process has been resident, in MB.
inline std::int64_t peak_resident_mb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// The idle limit of a stand-in's turn: a Claude or Gemini turn whose end is
// lost runs until it (Codex's for ever).
inline constexpr std::chrono::milliseconds kIdleLimit = std::chrono::seconds(60);

// A chat turn of `cli` running `program` in `dir`, tab "tab", message "msg".
inline ChatTurnJob stand_in_turn_job(const quarrow_test::TempDir& dir, const std::shared_ptr<EventSink>& sink,
                                     const SharedPart<core::ActiveTurnMap>& turns, const std::string& cli,
                                     const std::string& program) {
  ChatTurnJob j{.turn = {.target = quarrow_test::run_target(dir.path()),
                         .approvals = runtimes::RunApprovals::in_own_tab()}};
  j.storage = storage::open_terminal_storage(dir.file("terminal-state.db")).value();
  j.recorded = RecordedTurn::start(sink, j.storage, turns, "tab", "msg", cli).value();
  j.driver = runtimes::find_cli_driver(cli);
  auto& turn = j.turn;
  turn.app = j.recorded->sink_ptr();
  turn.program = program;
  turn.prompt = "go";
  turn.terminal_tab_id = "tab";
  turn.message_id = "msg";
  turn.cli_id = cli;
  turn.time_limit_ms = static_cast<std::uint64_t>(kIdleLimit.count());
  turn.write_mode = true;
  turn.active_turn = j.recorded->active();
  j.user_prompt = "go";
  j.context_store = make_part<records::ContextStore>();
  j.app_state = make_part<records::AppStateDto>();
  return j;
}

}  // namespace quarrow::turns::stand_in
