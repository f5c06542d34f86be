#include "automation/internal/round_cli.hpp"

#include <atomic>
#include <thread>

#include "platform/stoppable.hpp"
#include "runtimes/cli_driver.hpp"

namespace quarrow::automation {
namespace {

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

constexpr std::chrono::milliseconds kInterruptGrace{2000};

// Through the turn's handle: it ends the whole tree and never signals a reaped id.
void kill_codex_app_server(process::ActiveTurn& turn) {
  process::ProcessHandlePtr process;
  {
    auto control = turn.control.lock();
    if (!control) return;
    if (const auto* codex = std::get_if<process::CodexAppServerControl>(&**control)) process = codex->process;
  }
  if (process) process->kill_tree();
}

runtimes::TurnRequest turn_of(const RoundCliRequest& request, const runtimes::CliDriver& driver) {
  runtimes::TurnRequest turn{.target = request.target, .approvals = request.approvals};
  turn.app = request.app.get();
  turn.cli_id = request.cli_id;
  turn.program = request.program;
  turn.prompt = request.prompt;
  turn.session_options = request.session;
  turn.previous_session = request.resume;
  turn.terminal_tab_id = request.terminal_tab_id;
  turn.message_id = request.message_id;
  turn.write_mode = request.write_mode;
  turn.ask_before_commands = request.ask_before_commands;
  turn.active_turn = request.turn;
  if (driver.turns_take_time_limit) turn.time_limit_ms = request.time_limit_ms;
  return turn;
}

}  // namespace

Expected<RoundCliTurn> run_round_cli_turn(const RoundCliRequest& request) {
  // A round of a run already cancelled or deleted starts no CLI.
  if (request.turn && request.turn->end_requested.load()) return Error{process::kTurnEndedBeforeStart};
  const runtimes::CliDriver* driver = runtimes::find_cli_driver(request.cli_id);
  if (!driver) return Error{"Unknown agent"};
  const runtimes::TurnRequest turn = turn_of(request, *driver);
  // Codex's turns keep no limit of their own and the CLI may retry an
  // unreachable provider for ever: the round interrupts it at its limit.
  std::atomic<bool> timed_out{false};
  std::optional<std::jthread> watchdog;
  if (!driver->turns_take_time_limit && request.time_limit_ms > 0 && request.turn) {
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
  auto outcome = driver->run_turn(turn);
  watchdog.reset();
  if (timed_out)
    return Error{request.cli_id + " round timed out after " + std::to_string(request.time_limit_ms / 1000) +
                 " seconds."};
  return round_turn_of(std::move(outcome));
}

}  // namespace quarrow::automation
