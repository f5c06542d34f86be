#pragma once
// The command lines of one non-interactive run of a CLI: one rule for the mode
// (sandbox, permission or approval mode) of every caller, the prompt as one
// argument (the main view's prompt jobs) or on standard input (silent runs).

#include <optional>
#include <string>
#include <vector>

#include "core/app_store_parts.hpp"
#include "platform/expected.hpp"
#include "process/child_process.hpp"

namespace quarrow::runtimes {

// Codex: "--sandbox" value, writes when `write_mode` is set (plan mode is not
// read). Claude "--permission-mode", Gemini "--approval-mode": write when
// `write_mode` is set and plan mode is not. Writing takes the session's mode
// for the CLI, else "workspace-write", "acceptEdits" or "auto_edit"; not
// writing is "read-only" or "plan". Nothing for an id other than the three.
std::optional<std::string> one_shot_mode(const std::string& cli_id, bool write_mode,
                                         const core::AcpSession& overrides);

// `program` with the one-shot arguments, the prompt one of them, not yet
// placed on a target (process::cli_command does); fails with "Unknown agent"
// for an id other than "codex", "claude" and "gemini" (exact).
Expected<process::LaunchSpec> build_cli_exec_args(const std::string& cli_id, const std::string& program,
                                                  const std::string& prompt, bool write_mode,
                                                  const core::AcpSession& overrides);

// The arguments of a silent run, whose prompt comes on standard input; Codex
// writes its last message to `last_message_path`. Fails with "Unknown agent".
Expected<std::vector<std::string>> build_silent_cli_args(const std::string& cli_id, bool write_mode,
                                                         const core::AcpSession& overrides,
                                                         const std::string& last_message_path);

}  // namespace quarrow::runtimes
