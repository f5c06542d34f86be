#pragma once
// The hand-over of a tab from one CLI to another: the source CLI is asked once,
// read-only, for a Markdown summary that travels with the next prompt to the
// target CLI.

#include <cstddef>
#include <cstdint>
#include <string>

#include "chat/handoff.hpp"
#include "core/app_store.hpp"
#include "platform/blocking_pool.hpp"
#include "platform/expected.hpp"
#include "process/active_turns.hpp"
#include "process/workspace_target.hpp"

namespace quarrow::turns {

// How long the source CLI may take for its summary.
inline constexpr std::uint64_t kHandoffTimeLimitMs = 180000;
// What is kept of its reply: the summary is read for its headings, which a
// smaller bound could cut away; it is then fitted to kHandoffSummaryChars.
inline constexpr std::size_t kHandoffReplyBytes = std::size_t{32} * 1024 * 1024;

// Runs the source CLI (`program`) on the workspace's target on the hand-over
// prompt, read-only in plan mode with the tab's model, and extracts the summary.
// Errors are the silent run's or the extraction's texts, unchanged. `run`,
// when given, is what ends the CLI early (a cancel); `time_limit_ms` ends it
// at the latest.
Expected<chat::CliHandoffResult> build_handoff_prompt(chat::CliHandoffRequest request,
                                                      process::RunTarget target, std::string program,
                                                      process::ActiveTurnPtr run = nullptr,
                                                      std::uint64_t time_limit_ms = kHandoffTimeLimitMs);

// The command: checks the CLIs, resolves the workspace's target, finds the
// source CLI's program there and runs the hand-over on the blocking pool; a
// request for a tab whose hand-over to the same CLI runs already waits for
// that one (turns/handoff_preparations.hpp).
Expected<chat::CliHandoffResult> prepare_cli_handoff(core::AppStore& store, BlockingPool& pool,
                                                     chat::CliHandoffRequest request);

// Ends the tab's hand-over preparation; its requests answer kHandoffCancelled.
Expected<chat::CliHandoffCancelResult> cancel_cli_handoff(core::AppStore& store,
                                                          const std::string& terminal_tab_id);

}  // namespace quarrow::turns
