#include "automation/round_cli.hpp"

#include "runtimes/claude_turn.hpp"
#include "runtimes/silent_cli.hpp"

namespace quarrow::automation {
namespace {

Expected<RoundCliTurn> run_claude_round(const RoundCliRequest& request) {
  runtimes::ClaudeTurnRequest turn;
  turn.app = request.app.get();
  turn.program = request.program;
  turn.target = process::LocalTarget{request.working_folder};
  turn.prompt = request.prompt;
  turn.session_options = request.session;
  turn.previous_session = request.resume;
  turn.terminal_tab_id = request.terminal_tab_id;
  turn.message_id = request.message_id;
  turn.write_mode = request.write_mode;
  turn.idle_limit_ms = request.time_limit_ms;
  // The round's own registries: its tab approves automatically and leaves the
  // page's approval state alone.
  core::ClaudeApprovalRules rules;
  rules.auto_approval_tabs.insert(request.terminal_tab_id);
  turn.approval_rules = make_part<core::ClaudeApprovalRules>(std::move(rules));
  turn.pending_approvals = make_part<runtimes::PendingApprovals>();
  turn.active_turn = request.turn;
  runtimes::CliTurnOutcome outcome = runtimes::run_claude_turn_with_fallback(turn);
  if (!outcome) return Error{outcome.error()};
  runtimes::CliTurnResult& result = outcome.result();
  return RoundCliTurn{.final_content = result.content.value_or(""),
                      .raw_output = std::move(result.raw_output),
                      .content_format = result.content_format.value_or("markdown"),
                      .blocks = std::move(result.blocks),
                      .exit_code = result.exit_code,
                      .transport_session = std::move(result.transport_session)};
}

Expected<RoundCliTurn> run_silent_round(const RoundCliRequest& request) {
  runtimes::SilentCliRequest silent{.working_folder = request.working_folder,
                                    .cli_id = request.cli_id,
                                    .program = request.program,
                                    .prompt = request.prompt,
                                    .write_mode = request.write_mode,
                                    .overrides = request.session,
                                    .time_limit_ms = request.time_limit_ms,
                                    .turn = request.turn};
  auto ran = runtimes::run_silent_cli(silent);
  if (!ran) return std::move(ran).take_error();
  return RoundCliTurn{.final_content = std::move(ran->final_text),
                      .raw_output = std::move(ran->combined_output),
                      .content_format = "plain",
                      .exit_code = 0};
}

}  // namespace

Expected<RoundCliTurn> run_round_cli_turn(const RoundCliRequest& request) {
  if (request.cli_id == "claude") return run_claude_round(request);
  return run_silent_round(request);
}

}  // namespace quarrow::automation
