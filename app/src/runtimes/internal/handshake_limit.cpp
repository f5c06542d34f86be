/*
 * Puts a time limit on one Codex request: a watchdog on the server's process runs for as long as
 * the step object lives, and a failure it caused is reported as a timeout naming the request.
 */
#include "runtimes/internal/handshake_limit.hpp"

#include "runtimes/internal/codex_dispatch.hpp"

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

Expected<records::Json> bounded_codex_request(CodexAppServer& server, const std::string& method,
                                              records::Json params, const CodexExchangeContext& context,
                                              CodexTurnState& state, std::chrono::seconds limit,
                                              bool* refused) {
  // Built before the dispatch, whose blocking reads it bounds, and still alive when `timed_out` is
  // asked below.
  HandshakeStep step(server.process(), limit);
  auto reply = dispatch_codex_message(server.reader(), server.writer(), server.counter(), method,
                                      std::move(params), context, state, refused);
  // A reply that did arrive is returned even if the limit ran out meanwhile, and an error with
  // another cause passes through unchanged.
  if (!reply && step.timed_out()) return Error{handshake_timeout_text("Codex", method, limit)};
  return reply;
}

}  // namespace quarrow::runtimes
