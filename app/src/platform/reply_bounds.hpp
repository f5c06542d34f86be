#pragma once
// How much of a server's reply is read: a server that never stops sending
// (or sends one event without end) must not take the memory of the program.

#include <cstddef>

namespace quarrow {

// One whole reply body (a model list, a streamed chat reply, a GitHub list).
inline constexpr std::size_t kReplyBodyBytes = std::size_t{32} << 20;
// One server-sent event of a streamed reply, its lines together.
inline constexpr std::size_t kServerEventBytes = std::size_t{8} << 20;

// One command's answer that grows with a workspace's files or history: under
// the page socket's 32 MB message with room for the envelope and escapes.
inline constexpr std::size_t kAnswerBytes = std::size_t{24} << 20;

}  // namespace quarrow
