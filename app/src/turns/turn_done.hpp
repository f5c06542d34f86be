#pragma once
// How every chat turn ends: the runner's result, or its failure with what had
// streamed kept and the error added, becomes the final event itself.

#include <cstdint>
#include <string>

#include "chat/stream_chunk_event.hpp"
#include "runtimes/cli_driver.hpp"
#include "runtimes/cli_turn.hpp"

namespace quarrow::turns {

struct TurnEnd {
  chat::StreamDone done;
  std::string raw_output;  // what the turn's records keep of the CLI's output
};

// A failed turn's session keeps the previous one's ids (or the session the
// CLI named before it failed) with the model and the mode this turn asked
// for; an interrupted turn ends with 130, one its CLI cut short with the CLI's
// exit status (1 for 0) and a warning of what happened, other failures with 1.
TurnEnd turn_end(const runtimes::CliDriver& driver, const runtimes::TurnRequest& turn,
                 runtimes::CliTurnOutcome ran, bool interrupted, std::uint64_t duration_ms);

}  // namespace quarrow::turns
