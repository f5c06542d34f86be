#pragma once
// The CLI paths the user saved in the settings.

#include <optional>
#include <string>
#include <string_view>

#include "records/cli_facts.hpp"
#include "records/settings_records.hpp"

namespace quarrow::core {

// The `cliPaths` of the saved settings file; nothing when it cannot be read.
std::optional<records::CliPaths> saved_cli_paths();

// The entry for "codex", "claude" or "gemini", trimmed; nothing for another
// name or when the entry is blank or "auto" in any letter case.
std::optional<std::string> cli_path_entry(const std::optional<records::CliPaths>& paths,
                                          std::string_view name);

// The entry of `cli`'s row, trimmed; nothing when it is blank or "auto".
std::optional<std::string> cli_path_entry(const std::optional<records::CliPaths>& paths,
                                          const records::CliFacts& cli);

// cli_path_entry of the saved settings.
std::optional<std::string> configured_cli_path(const std::string& cli_name);

}  // namespace quarrow::core
