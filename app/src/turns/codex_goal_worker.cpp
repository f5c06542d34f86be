#include "turns/codex_goal_worker.hpp"

#include <chrono>

#include "chat/stream_chunk_event.hpp"
#include "runtimes/codex_goal_command.hpp"
#include "turns/turn_done.hpp"

namespace quarrow::turns {

void run_codex_goal_command(const CodexGoalJob& job) {
  const auto started = std::chrono::steady_clock::now();
  const runtimes::TurnRequest& turn = job.turn;
  runtimes::CodexGoalRequest request;
  request.app = turn.app;
  request.codex_path = turn.program;
  request.target = turn.target;
  request.command = job.goal_command;
  request.session = turn.session_options;
  request.previous_transport = turn.previous_session;
  request.terminal_tab_id = turn.terminal_tab_id;
  request.message_id = turn.message_id;
  request.write_mode = turn.write_mode;
  request.approvals = turn.approvals.codex;
  runtimes::CodexTurnPartial partial;
  auto ran = runtimes::run_codex_goal_command(request, &partial);
  const auto duration_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
          .count());
  TurnEnd end = turn_end(*job.driver, turn, runtimes::codex_turn_outcome(std::move(ran), std::move(partial)),
                         false, duration_ms);
  chat::emit_stream_done(turn.app, turn.terminal_tab_id, turn.message_id, std::move(end.done));
}

}  // namespace quarrow::turns
