/*
 * Turns a CLI id, a write flag and the session's overrides into the mode or the arguments of a
 * non-interactive run. Each entry point looks up the CLI's driver first, and an id without one
 * ends there. mode_of serves one_shot_mode and both builders, so the mode reported on its own is
 * the one handed to the driver.
 */
#include "runtimes/one_shot_lines.hpp"

#include "core/model_choice.hpp"
#include "runtimes/cli_driver.hpp"

namespace quarrow::runtimes {

namespace {

const std::string* entry(const std::map<std::string, std::string>& map, const std::string& key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

Error unknown_agent() { return Error{"Unknown agent"}; }

std::string mode_of(const CliDriver& driver, const std::string& cli_id, bool write_mode,
                    const core::AcpSession& overrides) {
  // Plan mode turns writing off only for a driver with plan_mode_reads; for another driver a
  // writing run stays one. This comes before the session's permission mode is read, so a chosen
  // mode cannot make a reading run write.
  const bool writes = write_mode && !(driver.plan_mode_reads && overrides.plan_mode);
  if (!writes) return std::string(driver.reading_mode);
  if (const auto* chosen = entry(overrides.permission_mode, cli_id)) return *chosen;
  return std::string(driver.writing_mode);
}

OneShotLine line_of(const CliDriver& driver, const std::string& cli_id, bool write_mode,
                    const core::AcpSession& overrides) {
  OneShotLine line;
  line.mode = mode_of(driver, cli_id, write_mode, overrides);
  line.model = core::chosen_model(overrides, cli_id);
  // The line borrows this pointer from the overrides, so they must outlive it; both builders use
  // the line up before they return.
  line.effort = overrides.effort_level ? &*overrides.effort_level : nullptr;
  return line;
}

}  // namespace

std::optional<std::string> one_shot_mode(const std::string& cli_id, bool write_mode,
                                         const core::AcpSession& overrides) {
  const CliDriver* driver = find_cli_driver(cli_id);
  if (!driver) return std::nullopt;
  return mode_of(*driver, cli_id, write_mode, overrides);
}

Expected<process::LaunchSpec> build_cli_exec_args(const std::string& cli_id, const std::string& program,
                                                  const std::string& prompt, bool write_mode,
                                                  const core::AcpSession& overrides) {
  const CliDriver* driver = find_cli_driver(cli_id);
  if (!driver) return unknown_agent();
  OneShotLine line = line_of(*driver, cli_id, write_mode, overrides);
  line.prompt = &prompt;
  process::LaunchSpec spec;
  spec.program = program;
  spec.args = driver->one_shot_args(line);
  return spec;
}

Expected<std::vector<std::string>> build_silent_cli_args(const std::string& cli_id, bool write_mode,
                                                         const core::AcpSession& overrides,
                                                         const std::string& last_message_path) {
  const CliDriver* driver = find_cli_driver(cli_id);
  if (!driver) return unknown_agent();
  OneShotLine line = line_of(*driver, cli_id, write_mode, overrides);
  // The path may be empty, as run_silent_cli passes it when no file is wanted, so a set pointer
  // does not mean there is a file.
  line.last_message_path = &last_message_path;
  return driver->one_shot_args(line);
}

}  // namespace quarrow::runtimes
