/*
 * Carries one chat turn from start to end on the calling thread. The driver's run blocks until the
 * CLI is done, its outcome becomes one TurnEnd, and that value feeds the conversation record, the
 * task snapshot and the recorder's final event in turn. A stop request reaches the running CLI
 * through a callback that shares the turn's active_turn. The final event takes end.done by move,
 * so whatever reads it has to come earlier.
 */
#include "turns/chat_turn_worker.hpp"

#include <chrono>

#include "chat/stream_chunk_event.hpp"
#include "platform/time_text.hpp"
#include "process/captured_run.hpp"
#include "runtimes/workspace_context_prompt.hpp"
#include "storage/store_answers.hpp"
#include "storage/task_kernel.hpp"
#include "turns/queued_turn.hpp"
#include "turns/turn_done.hpp"
#include "turns/turn_recording.hpp"

namespace quarrow::turns {

namespace {

void record_snapshot(const ChatTurnJob& job, const TurnEnd& end) {
  storage::TaskSnapshotInput input;
  input.terminal_tab_id = job.turn.terminal_tab_id;
  input.workspace_id = job.workspace_id;
  input.project_root = job.project_root;
  input.project_name = job.project_name;
  input.cli_id = job.turn.cli_id;
  input.user_prompt = job.user_prompt;
  input.assistant_summary = process::summarize_output_text(end.raw_output);
  input.relevant_files = runtimes::collect_round_changed_files(*end.done.blocks);
  input.recent_turns = job.turn.recent_turns;
  input.exit_code = end.done.exit_code;
  storage::logged_refusal("the turn's task snapshot", storage::record_task_snapshot(job.storage, input));
}

}  // namespace

void chat_turn_worker(std::stop_token stop, ChatTurnJob job) {
  const auto started = std::chrono::steady_clock::now();
  const runtimes::TurnRequest& turn = job.turn;
  // With a stop already requested, the callback runs right here, before the CLI starts; the stored
  // flag is what lets such an early stop still count.
  std::stop_callback on_stop(stop, [active = turn.active_turn] {
    active->interrupt_requested.store(true);
    (void)process::interrupt_active_turn(*active);
  });

  runtimes::CliTurnOutcome ran = job.driver->run_turn(turn);
  // Measured before the recording steps, so the figure covers the CLI's run and not the storage
  // work.
  const auto duration_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
          .count());
  process::mark_turn_ended(*turn.active_turn);
  // A reply that came whole stays completed, whatever stop came as it ended.
  const bool completed = ran.ok() && ran.result().exit_code == 0;
  const bool interrupted = process::turn_was_stopped(*turn.active_turn) && !completed;
  TurnEnd end = turn_end(*job.driver, turn, std::move(ran), interrupted, duration_ms);

  record_conversation_turn(*job.context_store, {turn.cli_id, job.user_prompt, turn.prompt, end.raw_output,
                                                duration_ms, end.done.exit_code, turn.write_mode});
  record_snapshot(job, end);
  // Built while end.done is still whole; a turn without final content passes on an empty reply.
  auto ended = recent_turn_of(turn.cli_id, job.user_prompt, end.done.final_content.value_or(std::string()),
                              end.done.exit_code, now_iso_utc_millis());
  job.recorded->end(std::move(end.done));

  publish_state_after_turn(*job.app_state, job.recorded->sink_ptr());
  // A quit ends the turn through `stop`: it starts no other.
  if (job.store && !stop.stop_requested())
    run_queued_prompt(job.pages, *job.store, turn.terminal_tab_id, ended);
}

}  // namespace quarrow::turns
