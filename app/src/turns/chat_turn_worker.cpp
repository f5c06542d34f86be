#include "turns/chat_turn_worker.hpp"

#include <chrono>

#include "chat/stream_chunk_event.hpp"
#include "process/captured_run.hpp"
#include "records/record_helpers.hpp"
#include "runtimes/transport_session.hpp"
#include "runtimes/workspace_context_prompt.hpp"
#include "storage/task_kernel.hpp"
#include "turns/chat_turn_runtime.hpp"
#include "turns/turn_recording.hpp"

namespace quarrow::turns {

namespace {

using Block = chat::ChatMessageBlock;

// What the turn ends with, from the runtime's result or its failure.
struct TurnOutcome {
  records::AgentTransportSession transport_session;
  std::optional<chat::TurnUsage> usage;
  std::optional<std::string> content;
  std::optional<std::string> content_format;
  std::string raw_output;
  std::vector<Block> blocks;
  std::optional<std::int32_t> exit_code;
};

TurnOutcome from_result(runtimes::CliTurnResult result) {
  TurnOutcome out;
  out.transport_session = std::move(result.transport_session);
  out.usage =
      chat::TurnUsage{result.usage.prompt_tokens, result.usage.completion_tokens, result.usage.total_tokens};
  out.content = std::move(result.content);
  out.content_format = std::move(result.content_format);
  out.raw_output = std::move(result.raw_output);
  out.blocks = std::move(result.blocks);
  out.exit_code = result.exit_code;
  return out;
}

// A failed turn keeps what had streamed; the error is added as a status block.
TurnOutcome from_failure(const ChatTurnJob& job, runtimes::CliTurnFailure failure, bool interrupted) {
  TurnOutcome out;
  runtimes::TransportSessionUpdate update;
  if (auto it = job.session_options.model.find(job.cli_id); it != job.session_options.model.end())
    update.model = it->second;
  update.permission_mode = failed_turn_permission_mode(job);
  out.transport_session = runtimes::build_transport_session(job.cli_id, job.transport_session, update);
  const bool streamed = !records::trim_unicode_whitespace_view(failure.partial_content).empty();
  out.blocks = std::move(failure.blocks);
  if (interrupted) {
    out.content = streamed ? failure.partial_content : std::string();
    out.blocks.push_back(Block{Block::Status{"warning", "Response interrupted before completion."}});
    out.exit_code = 130;
  } else {
    out.content = streamed ? failure.partial_content : failure.error;
    out.blocks.push_back(Block{Block::Status{"error", failure.error}});
    out.exit_code = 1;
  }
  out.content_format = "log";
  out.raw_output = std::move(failure.error);
  return out;
}

void record_snapshot(const ChatTurnJob& job, const TurnOutcome& outcome) {
  storage::TaskSnapshotInput input;
  input.terminal_tab_id = job.event_tab_id;
  input.workspace_id = job.workspace_id;
  input.project_root = job.project_root;
  input.project_name = job.project_name;
  input.cli_id = job.cli_id;
  input.user_prompt = job.user_prompt;
  input.assistant_summary = process::summarize_output_text(outcome.raw_output);
  input.relevant_files = runtimes::collect_round_changed_files(outcome.blocks);
  input.recent_turns = job.recent_turns;
  input.exit_code = outcome.exit_code;
  (void)storage::record_task_snapshot(job.storage, input);
}

}  // namespace

void chat_turn_worker(std::stop_token stop, ChatTurnJob job) {
  const auto started = std::chrono::steady_clock::now();
  std::stop_callback on_stop(stop, [turn = job.active_turn] {
    turn->interrupt_requested.store(true);
    (void)process::interrupt_active_turn(*turn);
  });

  runtimes::CliTurnOutcome ran = run_chat_turn_runtime(job);
  const auto duration_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
          .count());
  const bool interrupted = job.active_turn->interrupt_requested.load();
  TurnOutcome outcome = ran.ok() ? from_result(std::move(ran.result()))
                                 : from_failure(job, std::move(ran.failure()), interrupted);

  record_conversation_turn(*job.context_store,
                           {job.cli_id, job.user_prompt, job.composed_prompt, outcome.raw_output, duration_ms,
                            outcome.exit_code, job.write_mode});
  record_snapshot(job, outcome);

  chat::StreamDone done;
  done.exit_code = outcome.exit_code;
  done.duration_ms = duration_ms;
  done.final_content = outcome.content;
  done.content_format = outcome.content_format;
  done.transport_kind = job.transport_kind;
  done.transport_session = outcome.transport_session;
  done.blocks = std::move(outcome.blocks);
  done.usage = outcome.usage;
  done.interrupted_by_user = interrupted;
  chat::emit_stream_done(job.app.get(), job.event_tab_id, job.message_id, std::move(done));

  process::unregister_active_turn(*job.active_turns, job.terminal_tab_id, job.message_id, job.active_turn);

  publish_state_after_turn(*job.app_state, job.app.get());
}

}  // namespace quarrow::turns
