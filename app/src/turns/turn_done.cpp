/*
 * Folds a runner's outcome into one TurnEnd. turn_end picks a filler by ran.ok(), one for a result
 * and one for a failure, and each moves the outcome's parts into the event and the raw output.
 * What holds for both, such as the leading blocks and the duration, is added afterwards.
 */
#include "turns/turn_done.hpp"

#include "core/model_choice.hpp"
#include "records/record_helpers.hpp"
#include "runtimes/transport_session.hpp"

namespace quarrow::turns {

namespace {

using Block = chat::ChatMessageBlock;

void from_result(chat::StreamDone& done, std::string& raw, runtimes::CliTurnResult result) {
  done.transport_session = std::move(result.transport_session);
  done.usage =
      chat::TurnUsage{result.usage.prompt_tokens, result.usage.completion_tokens, result.usage.total_tokens};
  done.final_content = std::move(result.content);
  done.content_format = std::move(result.content_format);
  raw = std::move(result.raw_output);
  done.blocks = std::move(result.blocks);
  done.exit_code = result.exit_code;
}

void from_failure(chat::StreamDone& done, std::string& raw, const runtimes::CliDriver& driver,
                  const runtimes::TurnRequest& turn, runtimes::CliTurnFailure failure, bool interrupted) {
  runtimes::TransportSessionUpdate update;
  if (const auto* model = core::chosen_model(turn.session_options, turn.cli_id)) update.model = *model;
  update.permission_mode = driver.failed_turn_mode(turn);
  // A session the CLI named before it failed holds this turn: the next prompt resumes it.
  if (failure.session_id) update.thread_id = failure.session_id;
  done.transport_session = runtimes::build_transport_session(turn.cli_id, turn.previous_session, update);
  // Output of whitespace alone counts as nothing streamed, so a refused turn that sent just a
  // newline shows its error as the reply.
  const bool streamed = !records::trim_unicode_whitespace_view(failure.partial_content).empty();
  std::vector<Block> blocks = std::move(failure.blocks);
  // Tested before ended_early: a turn the user stopped ends with 130 even when its CLI also
  // reports being cut short.
  if (interrupted) {
    done.final_content = streamed ? failure.partial_content : std::string();
    blocks.push_back(Block{Block::Status{"warning", "Response interrupted before completion."}});
    done.exit_code = 130;
  } else if (failure.ended_early) {
    // Cut short, not refused: what streamed stays, and the words say what ended it.
    done.final_content = streamed ? failure.partial_content : std::string();
    blocks.push_back(Block{Block::Status{"warning", failure.error}});
    // A missing status is treated like 0, so a reply cut short cannot read as a success: none
    // gives 1, while 137 stays 137.
    done.exit_code = failure.exit_code && *failure.exit_code != 0 ? *failure.exit_code : 1;
  } else {
    done.final_content = streamed ? failure.partial_content : failure.error;
    blocks.push_back(Block{Block::Status{"error", failure.error}});
    done.exit_code = 1;
  }
  done.blocks = std::move(blocks);
  done.content_format = "log";
  // Moved last, because the branches above still copy the error into the blocks and perhaps the
  // content.
  raw = std::move(failure.error);
}

}  // namespace

TurnEnd turn_end(const runtimes::CliDriver& driver, const runtimes::TurnRequest& turn,
                 runtimes::CliTurnOutcome ran, bool interrupted, std::uint64_t duration_ms) {
  TurnEnd end;
  if (ran.ok()) {
    from_result(end.done, end.raw_output, std::move(ran.result()));
  } else {
    from_failure(end.done, end.raw_output, driver, turn, std::move(ran.failure()), interrupted);
  }
  // The runner returns only its own blocks; what led them (a notice of the turn's start) stays.
  if (!turn.leading_blocks.empty()) {
    // blocks is optional and must hold a list before the leading ones can go in front.
    if (!end.done.blocks) end.done.blocks.emplace();
    auto& blocks = *end.done.blocks;
    blocks.insert(blocks.begin(), turn.leading_blocks.begin(), turn.leading_blocks.end());
  }
  end.done.duration_ms = duration_ms;
  end.done.transport_kind = std::string(driver.transport_kind);
  // Set for a result too: a turn that finished despite the stop keeps its own exit code and gets
  // no interruption warning.
  end.done.interrupted_by_user = interrupted;
  return end;
}

}  // namespace quarrow::turns
