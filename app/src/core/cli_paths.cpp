/*
 * Looks up the program path the user set for a CLI, giving nothing when there is no usable one.
 * The settings file is read anew for each configured lookup, so a saved change counts from the
 * next call.
 */
#include "core/cli_paths.hpp"

#include "core/state_files.hpp"
#include "platform/ascii_text.hpp"
#include "platform/atomic_file.hpp"
#include "records/cli_facts.hpp"
#include "records/record_helpers.hpp"

namespace quarrow::core {

namespace {

std::optional<std::string> usable_cli_path(const std::string& value) {
  std::string path = records::trim_unicode_whitespace(value);
  // Trimming comes first, so " AUTO " also counts as "auto"; a real path keeps its letter case.
  if (path.empty() || ascii_lower(path) == "auto") return std::nullopt;
  return path;
}

}  // namespace

std::optional<records::CliPaths> saved_cli_paths() {
  auto path = data_file_path(kSettingsFile);
  if (!path || !path_exists(*path)) return std::nullopt;
  auto text = read_utf8_text(*path);
  if (!text) return std::nullopt;
  auto settings = records::deserialize_app_settings_from_json_text(*text);
  if (!settings) return std::nullopt;
  return settings->cli_paths;
}

std::optional<std::string> cli_path_entry(const std::optional<records::CliPaths>& paths,
                                          std::string_view name) {
  const records::CliFacts* cli = records::find_cli_facts(name);
  if (!cli) return std::nullopt;
  return cli_path_entry(paths, *cli);
}

std::optional<std::string> cli_path_entry(const std::optional<records::CliPaths>& paths,
                                          const records::CliFacts& cli) {
  // The row holds a pointer to its member of CliPaths; a row with a null pointer has no entry to
  // read.
  if (!paths || !cli.configured_path) return std::nullopt;
  return usable_cli_path((*paths).*(cli.configured_path));
}

std::optional<std::string> configured_cli_path(const std::string& cli_name) {
  // An unknown name ends here, before the settings file is read.
  if (!records::find_cli_facts(cli_name)) return std::nullopt;
  return cli_path_entry(saved_cli_paths(), cli_name);
}

}  // namespace quarrow::core
