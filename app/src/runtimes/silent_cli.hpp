#pragma once
// One silent run of a CLI: the prompt on standard input, nothing streamed,
// the whole answer (or one error text) once the process has ended or its time
// limit has ended it. Runs on the caller's thread. It reads only, in the
// CLI's reading mode: no one could answer what a writing run asks, so a run
// that writes is a turn (cli_driver.hpp) with its approvals.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/app_store_parts.hpp"
#include "platform/expected.hpp"
#include "process/active_turns.hpp"
#include "process/workspace_target.hpp"

namespace quarrow::runtimes {

// What a silent run keeps of its reply by default: a turn's text bound.
inline constexpr std::size_t kSilentReplyBytes = std::size_t{2} * 1024 * 1024;

struct SilentCliRequest {
  process::RunTarget target;  // where the CLI starts: this machine's folder, or an SSH host's
  std::string cli_id;         // "codex", "claude" or "gemini"
  std::string program;
  std::string prompt;
  core::AcpSession overrides;  // model and effort
  std::uint64_t time_limit_ms = 0;
  process::ActiveTurnPtr turn;  // when given, interrupting the turn ends the run
  // The most of the reply kept; a caller that reads the whole reply (a
  // hand-over's headings) keeps more than a turn's text.
  std::size_t kept_reply_bytes = kSilentReplyBytes;
};

struct SilentCliResult {
  // Codex: its last message when not blank; otherwise the trimmed standard
  // output. May be empty: callers needing text fall back to combined_output.
  std::string final_text;
  std::string combined_output;  // standard output and standard error, trimmed
};

// Errors: "Unknown agent"; the system's text when the CLI cannot start; ssh's
// words when it could not reach the host;
// "<cli> handoff timed out after <seconds> seconds."; after a failed exit the
// trimmed output, or "<cli> exited with exit code: N" ("terminated by signal
// N") when there is none.
Expected<SilentCliResult> run_silent_cli(const SilentCliRequest& request);

}  // namespace quarrow::runtimes
