/*
 * Turns a job into the request of one CLI's runtime, runs it on the calling thread and brings the
 * result into a common form. A chat turn is dispatched on its CLI id and its outcome is returned
 * to the caller. A goal command returns nothing: success and failure alike are packed into one
 * final stream event, sent at the end. Claude and Gemini share one set of copied inputs, the Codex
 * chat turn and the goal command another.
 */
#include "turns/chat_turn_runtime.hpp"

#include <chrono>

#include "catalog/permission_modes.hpp"
#include "chat/stream_chunk_event.hpp"
#include "records/record_helpers.hpp"
#include "runtimes/claude_tool_blocks.hpp"
#include "runtimes/claude_turn.hpp"
#include "runtimes/codex_goal_command.hpp"
#include "runtimes/codex_turn.hpp"
#include "runtimes/gemini_acp_exchange.hpp"
#include "runtimes/gemini_turn.hpp"
#include "runtimes/transport_session.hpp"

namespace quarrow::turns {

namespace {

// What a Claude and a Gemini chat turn both hand their runtime.
void copy_cli_inputs(runtimes::CliTurnInputs& inputs, const ChatTurnJob& job) {
  // A plain pointer, so the job must outlive the run; it does, because the runtime is called while
  // the caller still holds the job.
  inputs.app = job.app.get();
  inputs.program = job.program;
  inputs.target = job.target;
  inputs.prompt = job.prompt;
  inputs.image_attachments = job.image_attachments;
  inputs.session_options = job.session_options;
  inputs.previous_session = job.transport_session;
  inputs.terminal_tab_id = job.terminal_tab_id;
  inputs.message_id = job.message_id;
  inputs.write_mode = job.write_mode;
  inputs.active_turn = job.active_turn;
}

runtimes::ClaudeTurnRequest claude_request(const ChatTurnJob& job) {
  runtimes::ClaudeTurnRequest request;
  copy_cli_inputs(request, job);
  // The one process timeout of the job goes to Claude as an idle limit and to Gemini as a time
  // limit; the Codex request is given none here.
  request.idle_limit_ms = job.process_timeout_ms;
  request.approval_rules = job.claude_approval_rules;
  request.pending_approvals = job.claude_pending_approvals;
  return request;
}

// What a Codex chat turn and a goal command both hand their runtime.
template <class Request, class Job>
void copy_codex_inputs(Request& request, const Job& job) {
  // A template because the two job types and the two request types only share field names. Prompt,
  // images and active turn are not set here, since a goal command has a command instead; the chat
  // turn adds them itself.
  request.app = job.app.get();
  request.codex_path = job.program;
  request.target = job.target;
  request.session = job.session_options;
  request.previous_transport = job.transport_session;
  request.terminal_tab_id = job.terminal_tab_id;
  request.message_id = job.message_id;
  request.write_mode = job.write_mode;
  request.approvals = {job.codex_auto_approval_tabs, job.codex_pending_approvals};
}

runtimes::CliTurnOutcome run_codex_chat_turn(const ChatTurnJob& job) {
  runtimes::CodexTurnRequest request;
  copy_codex_inputs(request, job);
  request.prompt = job.prompt;
  request.image_paths = job.image_attachments;
  request.skills = job.skills;
  request.earlier_blocks = job.leading_blocks;
  request.active_turn = job.active_turn;
  // Filled by the runtime for the case of failure: what had streamed by then travels with the
  // error, so the reply's text and blocks are not lost. On success it is ignored and the turn's
  // own content counts.
  runtimes::CodexTurnPartial partial;
  auto turn = runtimes::run_codex_turn(std::move(request), &partial);
  if (!turn)
    return runtimes::CliTurnFailure{turn.error(), std::move(partial.text), std::move(partial.blocks)};
  runtimes::CliTurnResult result;
  result.transport_session = std::move(turn->transport_session);
  result.usage = turn->usage;
  result.content = std::move(turn->content);
  result.content_format = std::move(turn->content_format);
  result.raw_output = std::move(turn->raw_content);
  result.blocks = std::move(turn->blocks);
  result.exit_code = turn->exit_code;
  return result;
}

runtimes::GeminiTurnRequest gemini_request(const ChatTurnJob& job) {
  runtimes::GeminiTurnRequest request;
  copy_cli_inputs(request, job);
  request.time_limit_ms = job.process_timeout_ms;
  request.recent_turns = job.recent_turns;
  request.leading_blocks = job.leading_blocks;
  request.approvals = job.gemini_approvals;
  return request;
}

}  // namespace

// The ids are matched exactly; any other id gives a failed outcome without starting a runtime.
runtimes::CliTurnOutcome run_chat_turn_runtime(const ChatTurnJob& job) {
  if (job.cli_id == "claude") return runtimes::run_claude_turn_with_fallback(claude_request(job));
  if (job.cli_id == "codex") return run_codex_chat_turn(job);
  if (job.cli_id == "gemini") return runtimes::run_gemini_turn(gemini_request(job));
  return runtimes::CliTurnOutcome::failed("Unknown agent");
}

// Codex derives its mode from the options and the write mode alone, while the other two also take
// the previous session into account. Any id other than codex and gemini gets Claude's answer.
std::string failed_turn_permission_mode(const ChatTurnJob& job) {
  if (job.cli_id == "codex") return catalog::resolve_codex_sandbox_mode(job.session_options, job.write_mode);
  if (job.cli_id == "gemini")
    return runtimes::gemini_approval_mode(job.session_options, job.write_mode, job.transport_session);
  return runtimes::claude_permission_mode(job.session_options, job.write_mode, job.transport_session);
}

void run_codex_goal_command(const CodexGoalJob& job) {
  // A steady clock keeps the duration right when the system time is changed during the run. The
  // cast below drops fractions: 2750.9 ms is reported as 2750.
  const auto started = std::chrono::steady_clock::now();
  runtimes::CodexGoalRequest request;
  copy_codex_inputs(request, job);
  request.command = job.goal_command;
  runtimes::CodexTurnPartial partial;
  auto ran = runtimes::run_codex_goal_command(request, &partial);

  chat::StreamDone done;
  done.duration_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
          .count());
  done.transport_kind = job.transport_kind;
  done.interrupted_by_user = false;
  if (ran) {
    done.exit_code = ran->exit_code;
    done.final_content = std::move(ran->content);
    done.content_format = std::move(ran->content_format);
    done.transport_session = std::move(ran->transport_session);
    done.blocks = std::move(ran->blocks);
    done.usage =
        chat::TurnUsage{ran->usage.prompt_tokens, ran->usage.completion_tokens, ran->usage.total_tokens};
  } else {
    // What had streamed stays; the error follows it as a status block.
    runtimes::TransportSessionUpdate update;
    // Without a model chosen for codex the update's model stays unset, and the session is built
    // from the previous one and the permission mode.
    if (auto it = job.session_options.model.find("codex"); it != job.session_options.model.end())
      update.model = it->second;
    update.permission_mode = catalog::resolve_codex_sandbox_mode(job.session_options, job.write_mode);
    done.transport_session = runtimes::build_transport_session("codex", job.transport_session, update);
    // Streamed whitespace counts as nothing: with a partial text of one newline the message shows
    // the error text, with "Step 1 done" it keeps that text.
    const bool streamed = !records::trim_unicode_whitespace_view(partial.text).empty();
    done.exit_code = 1;
    done.final_content = streamed ? partial.text : ran.error();
    done.content_format = "log";
    // Added last, so the error stands after the blocks that had streamed, and added even when the
    // error is already the message's text.
    partial.blocks.push_back(chat::ChatMessageBlock{chat::ChatMessageBlock::Status{"error", ran.error()}});
    done.blocks = std::move(partial.blocks);
  }
  // Both branches end here, so a failed command also closes its message on the page.
  chat::emit_stream_done(job.app.get(), job.terminal_tab_id, job.message_id, std::move(done));
}

}  // namespace quarrow::turns
