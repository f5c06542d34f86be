#pragma once
// Readable failure output: records print as their JSON, usage as its four counts.

#include <ostream>

#include "chat/chat_message_block.hpp"
#include "records/transport_session.hpp"
#include "runtimes/token_usage.hpp"

namespace quarrow::chat {
inline void PrintTo(const ChatMessageBlock& block, std::ostream* os) {
  *os << records::to_json_compact(block);
}
}  // namespace quarrow::chat

namespace quarrow::records {
inline void PrintTo(const AgentTransportSession& session, std::ostream* os) {
  *os << to_json_compact(session);
}
}  // namespace quarrow::records

namespace quarrow::runtimes {
inline void PrintTo(const TokenUsage& usage, std::ostream* os) {
  auto one = [&](const char* name, const std::optional<std::uint64_t>& v) {
    *os << name << "=" << (v ? std::to_string(*v) : "none") << " ";
  };
  one("prompt", usage.prompt_tokens);
  one("completion", usage.completion_tokens);
  one("total", usage.total_tokens);
  one("window", usage.context_window_tokens);
}
}  // namespace quarrow::runtimes
