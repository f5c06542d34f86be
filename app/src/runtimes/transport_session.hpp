#pragma once
// The transport kind of each CLI and the session record a turn leaves behind:
// what it learnt merged into the tab's previous session for that CLI.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/transport_session.hpp"

namespace quarrow::runtimes {

// "codex-app-server", "claude-cli", "gemini-acp", else "browser-fallback"
// (the CLI id compared exactly).
std::string transport_kind_for_cli(std::string_view cli_id);

// What one turn learnt; an absent value keeps the previous session's.
struct TransportSessionUpdate {
  std::optional<std::string> thread_id;
  std::optional<std::string> turn_id;
  std::optional<std::string> model;
  std::optional<std::string> permission_mode;
  std::optional<std::uint64_t> context_window_tokens;
};

// The session after a turn, stamped with the local time now.
records::AgentTransportSession build_transport_session(std::string cli_id,
                                                       std::optional<records::AgentTransportSession> previous,
                                                       TransportSessionUpdate update);

}  // namespace quarrow::runtimes
