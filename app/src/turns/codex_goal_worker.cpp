#include "turns/codex_goal_worker.hpp"

#include <chrono>

#include "chat/stream_chunk_event.hpp"
#include "process/active_turns.hpp"
#include "turns/turn_done.hpp"

namespace quarrow::turns {

void run_codex_goal_command(const CodexGoalJob& job) {
  const auto started = std::chrono::steady_clock::now();
  const runtimes::TurnRequest& turn = job.turn;
  runtimes::CliTurnOutcome ran = runtimes::run_codex_goal_turn(turn, job.goal_command);
  const auto duration_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
          .count());
  TurnEnd end = turn_end(*job.driver, turn, std::move(ran), false, duration_ms);
  // The tab is free before the page hears of the end, as after any turn.
  process::unregister_active_turn(*job.active_turns, turn.terminal_tab_id, turn.message_id, turn.active_turn);
  chat::emit_stream_done(turn.app, turn.terminal_tab_id, turn.message_id, std::move(end.done));
}

}  // namespace quarrow::turns
