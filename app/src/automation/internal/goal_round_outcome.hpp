#pragma once
// What one goal round hands back to the run engine: the owner CLI, what it
// answered and printed, its message blocks, the files it changed and its exit
// code, and whether the engine refused a command. Kept in memory only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chat/chat_message_block.hpp"
#include "records/record_kit.hpp"
#include "records/transport_session.hpp"

namespace quarrow::automation {

struct GoalRoundOutcome {
  std::optional<records::AgentTransportSession> transport_session;
  std::string cli_id;
  std::string content;  // the final answer, else the raw output; the failure text on a failure
  std::string output;   // the raw output, else `content`
  std::string content_format;
  std::string summary;
  std::vector<chat::ChatMessageBlock> blocks;
  std::vector<std::string> changed_files;
  std::optional<std::int32_t> exit_code;
  // The pause text of a command the engine refused during the round; the
  // engine's own note, never written.
  std::optional<std::string> policy_pause;
  // Why the round's CLI did not run to an answer (missing, could not start,
  // ended with an error), in its own words cut to a headline.
  std::optional<std::string> cli_failure;

  bool operator==(const GoalRoundOutcome&) const = default;
};

}  // namespace quarrow::automation

template <>
struct quarrow::records::Record<quarrow::automation::GoalRoundOutcome> {
  static constexpr std::string_view name = "GoalRoundOutcome";
  static constexpr auto fields() {
    using O = quarrow::automation::GoalRoundOutcome;
    return FieldList{field("transportSession", &O::transport_session, use_default),
                     field("cliId", &O::cli_id, use_default),
                     field("content", &O::content, use_default),
                     field("output", &O::output, use_default),
                     field("contentFormat", &O::content_format, use_default),
                     field("summary", &O::summary, use_default),
                     field("blocks", &O::blocks, use_default),
                     field("changedFiles", &O::changed_files, use_default),
                     field("exitCode", &O::exit_code, use_default),
                     field("cliFailure", &O::cli_failure, use_default).omit_when_absent()};
  }
};
