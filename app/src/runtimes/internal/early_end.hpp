#pragma once
// A CLI that ended before its turn's final event (it exited, a signal ended
// it, its output closed, or Quarrow quit): the turn ends interrupted with
// words of what happened, in the page's language, the same for every CLI.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "process/child_process.hpp"
#include "runtimes/cli_turn.hpp"

namespace quarrow::runtimes {

// The CLI's exit status when it ended by itself within `grace` (its output
// closes a moment before its exit can be read); none while it still runs.
std::optional<std::int32_t> ended_by_itself(const process::ProcessHandlePtr& process,
                                            std::chrono::milliseconds grace = std::chrono::seconds(2));

// What happened, for the turn's status block: Quarrow's quit, the signal or the
// exit code (or the output closed while the CLI ran), then the last line the
// CLI wrote to standard error.
std::string early_end_text(std::string_view cli_name, std::optional<std::int32_t> exit_code,
                           std::string_view stderr_text, std::string_view prompt);

// The failure of a turn its CLI ended early, with what had streamed.
CliTurnFailure early_end(std::string_view cli_name, std::optional<std::int32_t> exit_code,
                         std::string_view stderr_text, std::string_view prompt, std::string partial_content,
                         std::vector<chat::ChatMessageBlock> blocks, std::optional<std::string> session_id);

}  // namespace quarrow::runtimes
