#pragma once
// The time limit of one step of a CLI's handshake. Its reads block on the
// CLI's output, so the limit ends the CLI's tree and the read sees the end of
// the stream; the step then fails with a text naming it.

#include <chrono>
#include <string>
#include <string_view>

#include "process/child_process.hpp"
#include "runtimes/internal/codex_app_server.hpp"
#include "runtimes/internal/codex_exchange.hpp"
#include "runtimes/internal/codex_turn_state.hpp"

namespace quarrow::runtimes {

class HandshakeStep {
 public:
  HandshakeStep(const process::ProcessHandlePtr& process, std::chrono::seconds limit);
  ~HandshakeStep();
  HandshakeStep(const HandshakeStep&) = delete;
  HandshakeStep& operator=(const HandshakeStep&) = delete;

  // True once the limit ended the CLI.
  bool timed_out() const;

 private:
  process::WatchdogFlags flags_;
};

// "<cli> did not answer <step> within <n> s."
std::string handshake_timeout_text(std::string_view cli, std::string_view step, std::chrono::seconds limit);

// The way a request goes to a Codex app-server: its reply within `limit`, or
// the server is ended and the error names the request. `refused` as for
// dispatch_codex_message.
Expected<records::Json> bounded_codex_request(CodexAppServer& server, const std::string& method,
                                              records::Json params, const CodexExchangeContext& context,
                                              CodexTurnState& state, std::chrono::seconds limit,
                                              bool* refused = nullptr);

}  // namespace quarrow::runtimes
