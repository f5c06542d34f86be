#pragma once
// One prompt through the Claude CLI in stream-json mode: the command line,
// the user message on standard input, every output line through the stream
// handler, an idle watchdog, the standard-error collector, and the judging of
// how the turn ended. The fallback wrapper resumes the tab's Claude session
// and, when the CLI no longer knows it, runs the turn again in a new one.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/app_store_parts.hpp"
#include "platform/event_sink.hpp"
#include "platform/expected.hpp"
#include "platform/poison_mutex.hpp"
#include "process/active_turns.hpp"
#include "process/workspace_target.hpp"
#include "records/json_text.hpp"
#include "records/transport_session.hpp"
#include "runtimes/approval_registries.hpp"
#include "runtimes/cli_turn.hpp"
#include "runtimes/cli_turn_inputs.hpp"

namespace quarrow::runtimes {

// The common inputs, then the idle watchdog's limit and the approval state.
struct ClaudeTurnRequest : CliTurnInputs {
  std::uint64_t idle_limit_ms = 0;
  // Shown ahead of the turn's own blocks; only the turn's own come back.
  std::vector<chat::ChatMessageBlock> leading_blocks;
  // A turn nothing resumes leaves no session file of the CLI behind.
  bool keeps_session = true;
  SharedPart<core::ClaudeApprovalRules> approval_rules;
  SharedPart<PendingApprovals> pending_approvals;
};

// The arguments after the program: the stream-json switches and the mode,
// then "--model", "--effort" and "--resume" when chosen.
std::vector<std::string> claude_turn_args(const ClaudeTurnRequest& request,
                                          const std::optional<std::string>& resume_session_id);

// The user message line; the prompt alone, or the images and then the prompt.
Expected<records::Json> claude_user_message(const std::string& prompt,
                                            const std::vector<std::string>& image_attachments);

// The exit status as the failure texts write it: "exit code: N", a negative
// code in hexadecimal.
std::string claude_exit_status_text(std::int32_t code);

// Whether a failed resumed attempt means the CLI no longer has the session.
bool claude_session_rejected(const std::string& error);

CliTurnOutcome run_claude_turn(const ClaudeTurnRequest& request,
                               const std::optional<std::string>& resume_session_id);
CliTurnOutcome run_claude_turn_with_fallback(const ClaudeTurnRequest& request);

}  // namespace quarrow::runtimes
