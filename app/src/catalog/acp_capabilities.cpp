/*
 * Works out what a CLI offers by running its help at most once and reading the values listed under
 * known flags. A table row per CLI says which help to ask for, which flags to read and which notes
 * to show. The model group comes from a settings file or presets, while permissions and effort
 * share the one help text. A missing program, a timeout or a flag without values ends as an empty
 * list, which is then replaced by known values and a note.
 */
#include "catalog/acp_capabilities.hpp"

#include <set>

#include "catalog/cli_files.hpp"
#include "core/cli_paths.hpp"
#include "process/child_process.hpp"
#include "records/cli_facts.hpp"

namespace quarrow::catalog {

namespace {

constexpr const char* kModelPresetsNote =
    "Installed CLIs do not expose a machine-readable model catalog here, so the picker uses curated presets "
    "plus typed fallback.";
constexpr const char* kEffortOnlyClaudeNote = "Reasoning effort is only exposed by Claude CLI.";

std::optional<std::string> help_text(const std::string& cli_id, const std::vector<std::string>& args,
                                     std::chrono::milliseconds limit) {
  // A configured path goes before the bare id, and either one must resolve to an executable.
  const auto configured = core::configured_cli_path(cli_id);
  const auto executable = process::find_executable_in_path(configured ? *configured : cli_id);
  if (!executable) return std::nullopt;
  // The CLI is an outside program, so both its running time and the amount of output kept are
  // bounded.
  const auto out = process::run_program_output(
      *executable, args,
      process::RunBounds(process::Deadline{limit}, process::OutputCap{process::kListingOutputCap}));
  // Text from a run that was timed out may be cut short, so none of it is used.
  if (!out || out->timed_out) return std::nullopt;
  return process::program_output_text(*out);
}

// No help text and no values under the flag both give an empty list, the sign for
// capabilities_for_cli to fall back.
std::vector<std::string> values_in(const std::optional<std::string>& help, const char* flag) {
  if (!help) return {};
  return parse_help_option_values(*help, flag).value_or(std::vector<std::string>{});
}

// The models of ~/.claude/settings.json; none when the file cannot be read.
std::optional<std::vector<AcpCapabilityOption>> claude_settings_models() {
  auto settings = read_json_file(home_path({".claude", "settings.json"}));
  if (!settings) return std::nullopt;
  // The default option stands first whatever the file holds, and the seen set starts with it
  // because it is already listed.
  std::vector<AcpCapabilityOption> options{
      make_capability_option("default", "Use Claude CLI default model resolution", kRuntimeSource)};
  std::set<std::string> seen{"default"};
  auto push = [&](const nlohmann::json& value, const char* description) {
    // Values of another type, such as a number or null, are passed over and do not fail the file.
    if (value.is_string()) push_runtime_option(options, seen, value.get<std::string>(), description);
  };
  const nlohmann::json& file = *settings;
  // A file that is readable but not an object still gives the default option alone. That differs
  // from an unreadable file, which gives nothing and leads to the presets.
  if (!file.is_object()) return options;
  if (auto model = file.find("model"); model != file.end())
    push(*model, "Configured in ~/.claude/settings.json under model");
  if (auto env = file.find("env"); env != file.end() && env->is_object()) {
    static const std::pair<const char*, const char*> kEnvModels[] = {
        {"ANTHROPIC_MODEL", "Configured in ~/.claude/settings.json under env.ANTHROPIC_MODEL"},
        {"ANTHROPIC_DEFAULT_SONNET_MODEL", "Configured in env.ANTHROPIC_DEFAULT_SONNET_MODEL"},
        {"ANTHROPIC_DEFAULT_OPUS_MODEL", "Configured in env.ANTHROPIC_DEFAULT_OPUS_MODEL"},
        {"ANTHROPIC_DEFAULT_HAIKU_MODEL", "Configured in env.ANTHROPIC_DEFAULT_HAIKU_MODEL"},
    };
    // Follows the order of the table, after "model" and before "availableModels".
    for (const auto& [key, description] : kEnvModels)
      if (auto value = env->find(key); value != env->end()) push(*value, description);
  }
  if (auto listed = file.find("availableModels"); listed != file.end() && listed->is_array())
    for (const auto& value : *listed) push(value, "Listed in ~/.claude/settings.json under availableModels");
  return options;
}

// Per CLI: which help lists its permission values, under which flag, and the
// notes of the permissions group; where its models and effort levels come from.
struct CliHelp {
  // Compared exactly with the requested CLI id.
  const char* cli;
  std::vector<std::string> help_args;
  const char* flag;
  // Shown when the help listed permission values; fallback_note is shown when it did not.
  const char* runtime_note;
  const char* fallback_note;
  // Models named in its own settings file; none: curated presets.
  std::optional<std::vector<AcpCapabilityOption>> (*settings_models)() = nullptr;
  // The help flag that lists its effort levels; none: known presets.
  const char* effort_flag = nullptr;
  // Goes with the detected levels when effort_flag is set, and with the presets when it is not. It
  // must be set for a CLI whose facts say it takes effort, since a string note is built from it
  // and cannot be built from null.
  const char* effort_note = nullptr;
  // Read only when effort_flag is set and the help gave no levels, so a row with that flag needs
  // it.
  const char* effort_fallback_note = nullptr;
};

// The table is static, so the returned row stays valid for the whole program. An unknown id gives
// null.
const CliHelp* cli_help(const std::string& cli_id) {
  static const CliHelp kHelp[] = {
      {.cli = "codex",
       .help_args = {"exec", "--help"},
       .flag = "--sandbox",
       .runtime_note = "Mapped to Codex exec sandbox modes detected from local help output.",
       .fallback_note = "Could not interrogate Codex locally, so sandbox modes fell back to known values.",
       .effort_note = "Codex effort levels use known presets and are applied when the turn starts."},
      {.cli = "claude",
       .help_args = {"--help"},
       .flag = "--permission-mode",
       .runtime_note = "Detected from local Claude CLI help.",
       .fallback_note =
           "Could not interrogate Claude locally, so permission modes fell back to known values.",
       .settings_models = claude_settings_models,
       .effort_flag = "--effort",
       .effort_note = "Detected from local Claude CLI help.",
       .effort_fallback_note =
           "Could not interrogate Claude locally, so effort levels fell back to known values."},
      {.cli = "gemini",
       .help_args = {"--help"},
       .flag = "--approval-mode",
       .runtime_note = "Detected from local Gemini CLI help.",
       .fallback_note = "Could not interrogate Gemini locally, so approval modes fell back to known values."},
  };
  for (const auto& help : kHelp)
    if (cli_id == help.cli) return &help;
  return nullptr;
}

// Separates a CLI that has no settings reader from one whose reader failed: both get the presets,
// but with different notes.
AcpCapabilityGroup model_group(const std::string& cli_id, const CliHelp* help) {
  if (!help || !help->settings_models) return {true, fallback_model_options(cli_id), kModelPresetsNote};
  if (auto models = help->settings_models())
    return {true, std::move(*models),
            "Loaded Claude model options from ~/.claude/settings.json (model, availableModels, and env "
            "overrides)."};
  return {true, fallback_model_options(cli_id),
          "Could not derive Claude model options from ~/.claude/settings.json, so the picker fell back to "
          "curated presets."};
}

}  // namespace

AcpCapabilities capabilities_for_cli(const std::string& cli_id, std::chrono::milliseconds help_limit) {
  AcpCapabilities caps;
  caps.cli_id = cli_id;
  const CliHelp* help = cli_help(cli_id);
  caps.model = model_group(cli_id, help);
  // Effort begins as unsupported, and the early returns below leave it so for an unknown CLI or
  // one that takes no effort level.
  caps.effort = {false, {}, kEffortOnlyClaudeNote};
  if (!help) return caps;
  // Kept for both the permission and the effort values, so the program is not run twice.
  const auto text = help_text(cli_id, help->help_args, help_limit);

  // If Claude's help cannot be had, the list is empty and the group gets the known modes with the
  // "Could not interrogate" note; one found value is enough to use the detected list instead.
  auto found = build_runtime_options(cli_id, "permissions", values_in(text, help->flag));
  caps.permissions = found.empty()
                         ? AcpCapabilityGroup{true, fallback_permission_options(cli_id), help->fallback_note}
                         : AcpCapabilityGroup{true, std::move(found), help->runtime_note};

  const records::CliFacts* cli = records::find_cli_facts(cli_id);
  if (!cli || !cli->takes_effort) return caps;
  // Codex goes this way: its row names no effort flag, so its levels are the presets.
  if (!help->effort_flag) {
    caps.effort = {true, fallback_effort_options(), help->effort_note};
    return caps;
  }
  auto levels = build_runtime_options(cli_id, "effort", values_in(text, help->effort_flag));
  caps.effort = levels.empty()
                    ? AcpCapabilityGroup{true, fallback_effort_options(), help->effort_fallback_note}
                    : AcpCapabilityGroup{true, std::move(levels), help->effort_note};
  return caps;
}

// Fixes the time limit; capabilities_for_cli takes one from its caller.
Expected<AcpCapabilities> get_acp_capabilities(const std::string& cli_id) {
  return capabilities_for_cli(cli_id, kHelpRunLimit);
}

}  // namespace quarrow::catalog
