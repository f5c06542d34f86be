/*
 * Files a finished turn in the conversation memory and pushes the application state to the pages.
 * The two functions share no data; each takes the lock of the store it is given.
 */
#include "turns/turn_recording.hpp"

#include "core/app_state_ops.hpp"
#include "core/state_files.hpp"
#include "process/captured_run.hpp"
#include "storage/store_answers.hpp"

namespace quarrow::turns {

void record_conversation_turn(PoisonMutex<records::ContextStore>& store, const TurnRecord& record) {
  // Held until the save is done, so turns ending together are added and written one after the
  // other.
  auto memory = store.lock();
  if (!memory) return;
  records::ConversationTurn turn;
  turn.id = core::new_prefixed_id("turn");
  turn.agent_id = record.agent_id;
  turn.timestamp = core::format_local_timestamp();
  turn.user_prompt = record.user_prompt;
  turn.composed_prompt = record.composed_prompt;
  turn.raw_output = record.raw_output;
  turn.output_summary = process::summarize_output_text(record.raw_output);
  turn.duration_ms = record.duration_ms;
  turn.exit_code = record.exit_code;
  turn.write_mode = record.write_mode;
  records::record_agent_turn(**memory, turn, false, true);
  records::record_shared_turn(**memory, turn);
  storage::logged_refusal("the conversation memory", core::save_context_store(**memory));
}

void publish_state_after_turn(PoisonMutex<records::AppStateDto>& state, EventSink* app) {
  // git runs outside the lock: one that hangs holds no caller of the state.
  (void)core::refresh_workspace_git_unlocked(state);
  // Taken only after the git refresh, so what is published includes changes others made while git
  // ran.
  auto guard = state.lock();
  if (!guard) return;
  core::publish_locked_state(**guard, app);
}

}  // namespace quarrow::turns
