#include "runtimes/internal/handshake_limit.hpp"

namespace quarrow::runtimes {

HandshakeStep::HandshakeStep(const process::ProcessHandlePtr& process, std::chrono::seconds limit)
    : flags_(process::spawn_process_timeout_watchdog(
          process, static_cast<std::uint64_t>(std::chrono::milliseconds(limit).count()))) {}

HandshakeStep::~HandshakeStep() { flags_.finished->store(true); }

bool HandshakeStep::timed_out() const { return flags_.timed_out->load(); }

std::string handshake_timeout_text(std::string_view cli, std::string_view step, std::chrono::seconds limit) {
  return std::string(cli) + " did not answer " + std::string(step) + " within " +
         std::to_string(limit.count()) + " s.";
}

}  // namespace quarrow::runtimes
