#pragma once
// What one chat turn of a CLI runtime gives back: the turn's result, or its
// error text together with what had already streamed (the final event keeps
// that, so a failed turn does not lose the reply it showed).

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "chat/chat_message_block.hpp"
#include "records/transport_session.hpp"
#include "runtimes/token_usage.hpp"

namespace quarrow::runtimes {

struct CliTurnResult {
  records::AgentTransportSession transport_session;
  TokenUsage usage;  // prompt, completion, total and context-window counts
  std::optional<std::string> content;
  std::optional<std::string> content_format;
  std::string raw_output;
  std::vector<chat::ChatMessageBlock> blocks;
  std::optional<std::int32_t> exit_code;
};

struct CliTurnFailure {
  std::string error;
  std::string partial_content;                 // the text streamed before the failure
  std::vector<chat::ChatMessageBlock> blocks;  // the blocks streamed before it
  // The CLI ended (or died, or Quarrow quit) before the turn's final event:
  // the turn ends interrupted, `error` the words of what happened.
  bool ended_early = false;
  // Its exit status when it ended by itself (a signal N gives 128 + N).
  std::optional<std::int32_t> exit_code;
  // The session the CLI named before it failed: the tab's from then on.
  std::optional<std::string> session_id;
};

class CliTurnOutcome {
 public:
  CliTurnOutcome(CliTurnResult result) : value_(std::move(result)) {}
  CliTurnOutcome(CliTurnFailure failure) : value_(std::move(failure)) {}
  // A failure with nothing streamed.
  static CliTurnOutcome failed(std::string error) { return CliTurnFailure{std::move(error), {}, {}}; }

  bool ok() const { return value_.index() == 0; }
  explicit operator bool() const { return ok(); }
  CliTurnResult& result() { return std::get<0>(value_); }
  const CliTurnResult& result() const { return std::get<0>(value_); }
  CliTurnFailure& failure() { return std::get<1>(value_); }
  const CliTurnFailure& failure() const { return std::get<1>(value_); }
  const std::string& error() const { return failure().error; }

 private:
  std::variant<CliTurnResult, CliTurnFailure> value_;
};

// The error of a turn that ran to its end with a non-zero exit code, in the
// CLI's own words where it gave some: its last error status, else its reply;
// none for a turn that did not fail.
std::optional<std::string> failed_turn_error(std::optional<std::int32_t> exit_code,
                                             const std::vector<chat::ChatMessageBlock>& blocks,
                                             const std::string& reply);

}  // namespace quarrow::runtimes
