#pragma once
// What the goal round and the judge round each set up afresh: the run's
// target, the time limit from the settings, a private copy of the application
// state pointed at the run's project with the CLIs detected again, and the
// program of a CLI on the target.

#include <cstdint>
#include <optional>
#include <string>

#include "automation/internal/runs.hpp"
#include "automation/run_context.hpp"
#include "platform/expected.hpp"
#include "process/workspace_target.hpp"
#include "records/app_state_records.hpp"

namespace quarrow::automation {

inline constexpr std::uint64_t kDefaultRoundTimeLimitMs = 300000;

// `processTimeoutMs`, or the default when the settings lock is poisoned.
std::uint64_t round_time_limit_ms(const RunEngineContext& context);

// Where the run's CLIs start: its workspace's target, as a chat turn of that
// workspace resolves it (a host that cannot be reached fails the run there).
Expected<process::RunTarget> run_target_of(const RunEngineContext& context, const AutomationRun& run);

// Never written back: the shared state and the page see none of it. Its
// branch and dirty count are the target's.
records::AppStateDto round_state_copy(const RunEngineContext& context, const AutomationRun& run,
                                      const process::RunTarget& target);

// The CLI's program on the target: on this machine the first agent card of
// the CLI whose runtime has a program.
std::optional<std::string> detected_cli_program(const records::AppStateDto& state, const std::string& cli_id,
                                                const process::RunTarget& target);

// The round's write mode and the permission mode of its CLI: the goal's
// `allowSafeWorkspaceEdits` decides writing. While any pause switch is on the
// round is guarded: its CLI asks before every command and every write, so the
// engine can refuse what a switch guards before it runs ("full-access" counts
// as the standard profile, Claude and Gemini run in their "default" mode,
// Codex under an approval policy that asks for commands).
struct RoundAccess {
  bool write_mode = false;
  std::string permission_mode;
  bool guarded = false;
};
RoundAccess round_access(const AutomationRun& run, const AutomationGoalRuleConfig& rules,
                         const std::string& cli_id);

}  // namespace quarrow::automation
