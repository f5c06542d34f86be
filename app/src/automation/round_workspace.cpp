/*
 * Prepares what a round runs with: its time limit, target folder, state copy, CLI program and
 * access. The state copy belongs to the caller and is pointed at the run's target, so the shared
 * state keeps its own workspace. Access starts from the run's permission profile and is narrowed
 * when one of the pause rules is on. Settings or state that cannot be locked are replaced by
 * defaults instead of failing the round.
 */
#include "automation/internal/round_workspace.hpp"

#include "automation/internal/vocabularies.hpp"
#include "catalog/cli_detection.hpp"
#include "catalog/permission_modes.hpp"
#include "core/app_state_ops.hpp"
#include "core/workspace_sources.hpp"
#include "git/target_git_state.hpp"
#include "platform/ascii_text.hpp"
#include "records/record_helpers.hpp"

namespace quarrow::automation {

std::uint64_t round_time_limit_ms(const RunEngineContext& context) {
  auto settings = context.settings->lock();
  if (!settings) return kDefaultRoundTimeLimitMs;
  return (*settings)->process_timeout_ms;
}

Expected<process::RunTarget> run_target_of(const RunEngineContext& context, const AutomationRun& run) {
  return process::resolve_run_target(
      core::workspace_target_sources(context.storage, context.settings, context.state), run.workspace_id,
      run.project_root);
}

records::AppStateDto round_state_copy(const RunEngineContext& context, const AutomationRun& run,
                                      const process::RunTarget& target) {
  records::AppStateDto copy;
  // The lock ends with this if/else, so the git and runtime refreshes below work on the copy
  // without holding up other users of the state.
  if (auto state = context.state->lock()) {
    copy = core::clone_app_state(**state);
  } else {
    copy = core::seed_app_state(run.project_root);
  }
  copy.workspace.project_root = target.folder();
  copy.workspace.project_name = run.project_name;
  copy.workspace.branch = "workspace";
  git::refresh_git_state_on(target.where(), copy.workspace);
  catalog::refresh_agent_runtimes(copy.agents, context.stop);
  return copy;
}

std::optional<std::string> detected_cli_program(const records::AppStateDto& state, const std::string& cli_id,
                                                const process::RunTarget& target) {
  std::optional<std::string> detected;
  // An agent of this id without a command path is passed over. If none has one, cli_program_on
  // gets an empty option and settles the program for the target.
  for (const auto& agent : state.agents)
    if (agent.id == cli_id && agent.runtime.command_path) {
      detected = agent.runtime.command_path;
      break;
    }
  return process::cli_program_on(target, cli_id, detected);
}

RoundAccess round_access(const AutomationRun& run, const AutomationGoalRuleConfig& rules,
                         const std::string& cli_id) {
  RoundAccess access;
  // One pause switch is enough to make the round guarded.
  access.guarded = rules.pause_on_credentials || rules.pause_on_external_installs ||
                   rules.pause_on_destructive_commands || rules.pause_on_git_push;
  std::string profile = run.permission_profile;
  // Trimming and lowering serve the comparison only. With a pause switch on, " Full-Access "
  // becomes "standard"; with all four off it is passed on as stored.
  if (access.guarded && ascii_lower(records::trim_unicode_whitespace(profile)) == "full-access")
    profile = "standard";
  access.write_mode = rules.allow_safe_workspace_edits;
  access.permission_mode = catalog::cli_mode_for_permission_profile(profile, cli_id, access.write_mode);
  // acceptEdits lets Claude run file commands such as rm in the workspace
  // without asking; auto_edit lets Gemini write without asking.
  if (access.guarded && (access.permission_mode == "acceptEdits" || access.permission_mode == "auto_edit"))
    access.permission_mode = "default";
  // write_mode still follows the edits switch when the permission mode has dropped to "default".
  return access;
}

}  // namespace quarrow::automation
