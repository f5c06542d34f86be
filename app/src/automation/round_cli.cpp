#include "automation/round_cli.hpp"

#include <signal.h>

#include <atomic>
#include <thread>

#include "platform/stoppable.hpp"
#include "runtimes/claude_turn.hpp"
#include "runtimes/codex_turn.hpp"
#include "runtimes/gemini_turn.hpp"

namespace quarrow::automation {
namespace {

runtimes::ApprovalDecider decider_of(const RoundCliRequest& request) {
  if (request.approvals) return request.approvals;
  return [](const runtimes::ApprovalAsk&) {
    return runtimes::ApprovalAnswer{chat::ApprovalDecision::AllowOnce, false};
  };
}

void fill_turn_inputs(const RoundCliRequest& request, runtimes::CliTurnInputs& turn) {
  turn.app = request.app.get();
  turn.program = request.program;
  turn.target = process::LocalTarget{request.working_folder};
  turn.prompt = request.prompt;
  turn.session_options = request.session;
  turn.previous_session = request.resume;
  turn.terminal_tab_id = request.terminal_tab_id;
  turn.message_id = request.message_id;
  turn.write_mode = request.write_mode;
  turn.approval_decider = decider_of(request);
}

Expected<RoundCliTurn> round_turn_of(runtimes::CliTurnOutcome outcome) {
  if (!outcome) return Error{outcome.error()};
  runtimes::CliTurnResult& result = outcome.result();
  return RoundCliTurn{.final_content = result.content.value_or(""),
                      .raw_output = std::move(result.raw_output),
                      .content_format = result.content_format.value_or("markdown"),
                      .blocks = std::move(result.blocks),
                      .exit_code = result.exit_code,
                      .transport_session = std::move(result.transport_session)};
}

Expected<RoundCliTurn> run_claude_round(const RoundCliRequest& request) {
  runtimes::ClaudeTurnRequest turn;
  fill_turn_inputs(request, turn);
  turn.idle_limit_ms = request.time_limit_ms;
  turn.active_turn = request.turn;
  return round_turn_of(runtimes::run_claude_turn_with_fallback(turn));
}

constexpr std::chrono::milliseconds kInterruptGrace{2000};

void kill_codex_app_server(process::ActiveTurn& turn) {
  auto control = turn.control.lock();
  if (!control) return;
  if (const auto* codex = std::get_if<process::CodexAppServerControl>(&**control); codex && codex->pid > 0)
    ::kill(-static_cast<pid_t>(codex->pid), SIGKILL);
}

// The Codex driver has no time limit of its own and the CLI may retry an
// unreachable provider for ever: the round interrupts it at its limit.
Expected<RoundCliTurn> run_codex_round(const RoundCliRequest& request) {
  runtimes::CodexTurnRequest turn;
  turn.app = request.app.get();
  turn.codex_path = request.program;
  turn.target = process::LocalTarget{request.working_folder};
  turn.prompt = request.prompt;
  turn.session = request.session;
  turn.previous_transport = request.resume;
  turn.terminal_tab_id = request.terminal_tab_id;
  turn.message_id = request.message_id;
  turn.write_mode = request.write_mode;
  turn.approval_decider = decider_of(request);
  if (request.ask_before_commands) turn.approval_policy = "untrusted";
  turn.active_turn = request.turn;
  std::atomic<bool> timed_out{false};
  std::optional<std::jthread> watchdog;
  if (request.time_limit_ms > 0 && request.turn) {
    watchdog.emplace(
        [&timed_out, limit = request.time_limit_ms, active = request.turn](std::stop_token stop) {
          if (!sleep_or_stop(std::chrono::milliseconds(limit), stop)) return;
          timed_out = true;
          active->interrupt_requested.store(true);
          (void)process::interrupt_active_turn(*active);
          // A turn stuck on a silent provider does not end on an interrupt.
          if (!sleep_or_stop(kInterruptGrace, stop)) return;
          kill_codex_app_server(*active);
        });
  }
  auto ran = runtimes::run_codex_turn(std::move(turn));
  watchdog.reset();
  if (timed_out)
    return Error{"codex round timed out after " + std::to_string(request.time_limit_ms / 1000) + " seconds."};
  if (!ran) return std::move(ran).take_error();
  return RoundCliTurn{.final_content = std::move(ran->content),
                      .raw_output = std::move(ran->raw_content),
                      .content_format = std::move(ran->content_format),
                      .blocks = std::move(ran->blocks),
                      .exit_code = ran->exit_code,
                      .transport_session = std::move(ran->transport_session)};
}

Expected<RoundCliTurn> run_gemini_round(const RoundCliRequest& request) {
  runtimes::GeminiTurnRequest turn;
  fill_turn_inputs(request, turn);
  turn.time_limit_ms = request.time_limit_ms;
  turn.active_turn = request.turn;
  return round_turn_of(runtimes::run_gemini_turn(std::move(turn)));
}

}  // namespace

Expected<RoundCliTurn> run_round_cli_turn(const RoundCliRequest& request) {
  if (request.cli_id == "claude") return run_claude_round(request);
  if (request.cli_id == "codex") return run_codex_round(request);
  return run_gemini_round(request);
}

}  // namespace quarrow::automation
