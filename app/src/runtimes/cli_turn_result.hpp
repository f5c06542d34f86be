#pragma once
// What one turn of a CLI runtime returns when it did not fail.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chat/chat_message_block.hpp"
#include "records/transport_session.hpp"
#include "runtimes/token_usage.hpp"

namespace quarrow::runtimes {

struct CliTurnResult {
  records::AgentTransportSession transport_session;
  TokenUsage usage;
  std::optional<std::string> content;
  std::optional<std::string> content_format;
  std::string raw_output;
  std::vector<chat::ChatMessageBlock> blocks;
  std::optional<std::int32_t> exit_code;
};

}  // namespace quarrow::runtimes
