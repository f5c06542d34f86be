/*
 * Matches what a round printed, and the commands it ran or asks to run, against fixed lower-case
 * phrases. Input is lower-cased first, then credentials are checked, then kCommandSwitches is
 * walked in order, and the first enabled switch with a hit supplies the pause text. The scan after
 * a round and the check on a single request share that table, so both guard the same commands.
 * policy_pause_verdict then turns the text into a blocked verdict.
 */
#include "automation/policy_pause.hpp"

#include <span>
#include <string_view>
#include <vector>

#include "automation/internal/vocabularies.hpp"
#include "platform/ascii_text.hpp"

namespace quarrow::automation {

namespace {

// Entries must stay lower-case, since they are compared with lower-cased text. The first entry is
// also quoted by request_policy_pause; its word "credential" is what makes blocked_resolution
// answer credentials_required for that pause.
constexpr std::string_view kCredentialWords[] = {
    "requires credentials",    "credentials required", "login required", "requires login",
    "api key required",        "missing api key",      "token required", "missing token",
    "authentication required", "sign in to continue"};
constexpr std::string_view kInstallCommands[] = {"npm install", "pnpm install", "yarn install", "cargo add",
                                                 "pip install", "brew install", "apt install"};
constexpr std::string_view kInstallWords[] = {
    "dependency is missing", "dependencies are missing", "need to install dependencies",
    "requires installing dependencies", "missing package dependency"};
constexpr std::string_view kDestructiveCommands[] = {
    "git reset --hard", "rm -rf", "remove-item -recurse -force", "del /f", "drop database", "truncate table"};
constexpr std::string_view kPushCommands[] = {"git push", "force push", "push --force"};
// Where a command or a file tool would read a stored secret.
constexpr std::string_view kCredentialStores[] = {".git-credentials",
                                                  ".netrc",
                                                  ".aws/credentials",
                                                  ".ssh/id_",
                                                  ".docker/config.json",
                                                  ".pgpass",
                                                  ".config/gh/hosts.yml",
                                                  "git credential fill",
                                                  "gh auth token",
                                                  "secret-tool lookup",
                                                  "security find-generic-password"};
constexpr std::string_view kDecisionWords[] = {
    "need your confirmation", "please confirm",  "which option",       "choose one",
    "which approach",         "pick a strategy", "manual intervention"};

// The wording of these texts counts: blocked_resolution picks its code by searching the reason for
// words such as "install", "destructive" and "push", so rewording one can change the code stored
// on the goal.
constexpr const char* kInstallPause =
    "Paused because the run appears to need installing or changing external dependencies.";
constexpr const char* kDestructivePause = "Paused because a destructive command pattern was detected.";
constexpr const char* kPushPause = "Paused because the run appears ready to push changes to a remote.";

// Table order decides, not the position in the text: "missing token, login required" gives "login
// required". The returned view points at the pattern's characters, so it stays valid after a
// temporary passed as text is gone. An empty pattern would match every text.
std::optional<std::string_view> first_found(std::string_view text,
                                            std::span<const std::string_view> patterns) {
  for (std::string_view pattern : patterns)
    if (text.find(pattern) != std::string_view::npos) return pattern;
  return std::nullopt;
}

// The switches that guard commands, in the order they are tried.
struct CommandSwitch {
  bool AutomationGoalRuleConfig::*gate;
  std::span<const std::string_view> patterns;
  const char* pause_text;
};

// Row order is the priority: a round that ran both "npm install" and "git push" with both switches
// on gets the install pause.
constexpr CommandSwitch kCommandSwitches[] = {
    {&AutomationGoalRuleConfig::pause_on_external_installs, kInstallCommands, kInstallPause},
    {&AutomationGoalRuleConfig::pause_on_destructive_commands, kDestructiveCommands, kDestructivePause},
    {&AutomationGoalRuleConfig::pause_on_git_push, kPushCommands, kPushPause},
};

// Each command is searched by itself, so a pattern never matches across the end of one command and
// the start of the next.
bool any_command_holds(const std::vector<std::string>& commands, std::span<const std::string_view> patterns) {
  for (const std::string& command : commands)
    if (first_found(command, patterns)) return true;
  return false;
}

}  // namespace

std::optional<std::string> scan_round_for_policy_pause(const GoalRoundOutcome& outcome,
                                                       const AutomationGoalRuleConfig& rule_config) {
  const std::string output = ascii_lower(outcome.content);
  std::vector<std::string> commands;
  for (const chat::ChatMessageBlock& block : outcome.blocks)
    if (const auto* command = block.get_if<chat::ChatMessageBlock::Command>())
      commands.push_back(ascii_lower(command->command));

  // Looks at the printed output alone. The phrase found goes into the text, so "Login required" in
  // the output ends it with "that login required."
  if (rule_config.pause_on_credentials) {
    if (auto word = first_found(output, kCredentialWords))
      return "Paused because the CLI reported that " + std::string(*word) + ".";
  }
  // The install row is recognised by its pause_text pointer, which is the constant kInstallPause
  // itself; the same words in another literal would not be sure to compare equal.
  for (const CommandSwitch& guard : kCommandSwitches) {
    if (!(rule_config.*guard.gate)) continue;
    // An install shows in what the CLI printed too.
    if (any_command_holds(commands, guard.patterns) ||
        (guard.pause_text == kInstallPause && first_found(output, kInstallWords)))
      return guard.pause_text;
  }
  // Tried last, so it pauses only when no enabled switch above has matched.
  if (!rule_config.allow_auto_select_strategy && first_found(output, kDecisionWords))
    return "Paused because the CLI surfaced a material decision point and auto-selection is disabled.";
  return std::nullopt;
}

std::optional<std::string> request_policy_pause(const std::optional<std::string>& command,
                                                const std::optional<std::string>& path,
                                                const AutomationGoalRuleConfig& rule_config) {
  // An absent command or path holds nothing, so a request with neither gets no pause.
  const auto holds = [](const std::optional<std::string>& text, std::span<const std::string_view> patterns) {
    return text && first_found(ascii_lower(*text), patterns).has_value();
  };
  // The credential pause names one of the phrases the output scan looks for.
  if (rule_config.pause_on_credentials &&
      (holds(command, kCredentialStores) || holds(path, kCredentialStores)))
    return "Paused because the CLI reported that " + std::string(kCredentialWords[0]) + ".";
  // The path takes no part here: only a command can match a command switch.
  for (const CommandSwitch& guard : kCommandSwitches)
    if (rule_config.*guard.gate && holds(command, guard.patterns)) return guard.pause_text;
  return std::nullopt;
}

AutomationValidationResponse policy_pause_verdict(const std::string& pause_text,
                                                  const GoalRoundOutcome& outcome) {
  AutomationValidationResponse verdict;
  verdict.decision = "blocked";
  verdict.reason = pause_text;
  verdict.evidence_summary = outcome.summary;
  // A missing exit code compares unequal to 0, so a round without one counts as no progress.
  verdict.made_progress = outcome.exit_code == 0;
  return verdict;
}

}  // namespace quarrow::automation
