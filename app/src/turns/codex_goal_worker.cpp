/*
 * Runs one goal command to its end on the calling thread and closes the message with its outcome.
 * Unlike chat_turn_worker, it records no conversation turn or snapshot and starts no queued
 * prompt.
 */
#include "turns/codex_goal_worker.hpp"

#include <chrono>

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
  process::mark_turn_ended(*turn.active_turn);
  const bool completed = ran.ok() && ran.result().exit_code == 0;
  // A stop that arrives while the command still ends with exit code 0 does not count as an
  // interruption.
  const bool interrupted = process::turn_was_stopped(*turn.active_turn) && !completed;
  TurnEnd end = turn_end(*job.driver, turn, std::move(ran), interrupted, duration_ms);
  job.recorded->end(std::move(end.done));
}

}  // namespace quarrow::turns
