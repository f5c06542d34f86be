#include "runtimes/one_shot_lines.hpp"

namespace quarrow::runtimes {

namespace {

const std::string* entry(const std::map<std::string, std::string>& map, const std::string& key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

void add_option(std::vector<std::string>& args, const char* flag, const std::string* value) {
  if (!value) return;
  args.push_back(flag);
  args.push_back(*value);
}

Error unknown_agent() { return Error{"Unknown agent"}; }

}  // namespace

std::optional<std::string> one_shot_mode(const std::string& cli_id, bool write_mode,
                                         const core::AcpSession& overrides) {
  const char* writing = nullptr;
  const char* reading = "plan";
  bool writes = write_mode && !overrides.plan_mode;
  if (cli_id == "codex") {
    writing = "workspace-write";
    reading = "read-only";
    writes = write_mode;  // Codex has no plan mode of its own
  } else if (cli_id == "claude") {
    writing = "acceptEdits";
  } else if (cli_id == "gemini") {
    writing = "auto_edit";
  } else {
    return std::nullopt;
  }
  if (!writes) return reading;
  if (const auto* chosen = entry(overrides.permission_mode, cli_id)) return *chosen;
  return writing;
}

Expected<process::LaunchSpec> build_cli_exec_args(const std::string& cli_id, const std::string& program,
                                                  const std::string& prompt, bool write_mode,
                                                  const core::AcpSession& overrides) {
  auto mode = one_shot_mode(cli_id, write_mode, overrides);
  if (!mode) return unknown_agent();
  process::LaunchSpec spec;
  spec.program = program;
  auto& args = spec.args;
  const std::string* model = entry(overrides.model, cli_id);
  if (cli_id == "codex") {
    args = {"--ask-for-approval", "never", "exec",    "--skip-git-repo-check",
            "--sandbox",          *mode,   "--color", "never"};
    add_option(args, "--model", model);
    args.push_back(prompt);
  } else if (cli_id == "claude") {
    args = {"-p", prompt, "--output-format", "text", "--permission-mode", *mode};
    add_option(args, "--model", model);
    add_option(args, "--effort", overrides.effort_level ? &*overrides.effort_level : nullptr);
  } else {
    args = {"-p", prompt, "--output-format", "text", "--approval-mode", *mode};
    add_option(args, "-m", model);
  }
  return spec;
}

Expected<std::vector<std::string>> build_silent_cli_args(const std::string& cli_id, bool write_mode,
                                                         const core::AcpSession& overrides,
                                                         const std::string& last_message_path) {
  auto mode = one_shot_mode(cli_id, write_mode, overrides);
  if (!mode) return unknown_agent();
  std::vector<std::string> args;
  const std::string* model = entry(overrides.model, cli_id);
  if (cli_id == "codex") {
    args = {"--ask-for-approval", "never", "exec",    "--skip-git-repo-check",
            "--sandbox",          *mode,   "--color", "never",
            "--ephemeral"};
    add_option(args, "--model", model);
    args.insert(args.end(), {"--output-last-message", last_message_path, "-"});
  } else if (cli_id == "claude") {
    args = {"-p", "--no-session-persistence", "--output-format", "text", "--permission-mode", *mode};
    add_option(args, "--model", model);
    add_option(args, "--effort", overrides.effort_level ? &*overrides.effort_level : nullptr);
  } else {
    args = {"--output-format", "text", "--approval-mode", *mode};
    add_option(args, "-m", model);
  }
  return args;
}

}  // namespace quarrow::runtimes
