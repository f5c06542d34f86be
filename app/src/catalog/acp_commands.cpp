/*
 * Turns a fixed table of command rows into the descriptors that the menu and the executor read.
 * The table is filled once, at the first use, from lists of CLI ids derived from the known CLIs;
 * each catalog call then copies it into fresh descriptors. Filtering for one CLI works on such a
 * copy, so a caller may change what it gets without touching the table.
 */
#include "catalog/acp_commands.hpp"

#include <algorithm>

#include "records/cli_facts.hpp"

namespace quarrow::catalog {

namespace {

struct CommandRow {
  const char* kind;
  const char* label;
  const char* description;
  const char* args_hint;  // null when the command takes no arguments
  const char* execution;
  std::vector<std::string> clis;
};

// The ids of the known CLIs `keep` keeps, in the table's order.
template <class Keep>
std::vector<std::string> cli_ids(Keep keep) {
  std::vector<std::string> ids;
  for (const records::CliFacts* cli : records::kKnownClis)
    if (keep(*cli)) ids.emplace_back(cli->id);
  return ids;
}

// Initialized at program start, and copied into the rows by the first call of command_rows(). That
// first call therefore has to come after this file's globals are set up, not from the initializer
// of a global elsewhere.
const std::vector<std::string> kAllClis = cli_ids([](const records::CliFacts&) { return true; });
const std::vector<std::string> kEffortClis =
    cli_ids([](const records::CliFacts& cli) { return cli.takes_effort; });

const std::vector<CommandRow>& command_rows() {
  // The order here is the order of the catalog, since later steps only copy or filter it. A new
  // row also needs a handler of the same kind in the executor, or the command is answered as
  // unknown.
  static const std::vector<CommandRow> rows{
      {"plan", "Plan Mode", "Toggle planning mode", nullptr, "local", kAllClis},
      {"goal",
       "Goal",
       "Set or view the current Codex goal workflow",
       "[objective|pause|resume|clear]",
       "native-chat",
       {"codex"}},
      {"model", "Select Model", "Change the model for the active CLI", "<model-name>", "flag-inject",
       kAllClis},
      {"compact", "Compact Context", "Trim older conversation turns to free context space", nullptr, "local",
       kAllClis},
      {"clear", "Clear History", "Clear conversation history for all CLIs", nullptr, "local", kAllClis},
      {"rewind", "Rewind", "Remove the last conversation turn", nullptr, "local", kAllClis},
      {"diff", "Git Diff", "Show uncommitted changes in the project", nullptr, "git-local", kAllClis},
      {"permissions", "Permissions", "Change sandbox/permission mode", "<mode>", "flag-inject", kAllClis},
      {"cost", "Usage/Cost", "Show estimated token usage", nullptr, "local", kAllClis},
      {"help", "Help", "Show available commands", nullptr, "local", kAllClis},
      {"export", "Export", "Export conversation history as markdown", nullptr, "local", kAllClis},
      {"status", "Status", "Show CLI version, model, and connection info", nullptr, "local", kAllClis},
      {"effort", "Effort Level", "Set reasoning effort for the active CLI", "[low|medium|high|max]",
       "flag-inject", kEffortClis},
      {"fast", "Fast Mode", "Set Codex speed mode", "[on|off]", "flag-inject", {"codex"}},
      {"memory", "Memory", "View/edit project memory files", nullptr, "local", kAllClis},
  };
  return rows;
}

}  // namespace

std::vector<AcpCommandDescriptor> build_acp_command_catalog() {
  std::vector<AcpCommandDescriptor> catalog;
  for (const auto& row : command_rows()) {
    // The slash form is derived, so "plan" gives "/plan" and the two cannot drift apart. The null
    // test on the hint must stay: a std::string cannot be built from a null pointer.
    catalog.push_back(AcpCommandDescriptor{
        row.kind, std::string("/") + row.kind, row.label, row.description,
        row.args_hint ? std::optional<std::string>(row.args_hint) : std::nullopt, row.execution, row.clis});
  }
  return catalog;
}

bool supports_cli(const AcpCommandDescriptor& command, std::string_view cli_id) {
  return std::find(command.supported_clis.begin(), command.supported_clis.end(), cli_id) !=
         command.supported_clis.end();
}

Expected<std::vector<AcpCommandDescriptor>> get_acp_commands(const std::string& cli_id) {
  auto catalog = build_acp_command_catalog();
  // For "claude" this drops the goal and fast rows, which list only "codex". The rest keep their
  // order.
  std::erase_if(catalog, [&](const AcpCommandDescriptor& command) { return !supports_cli(command, cli_id); });
  return catalog;
}

}  // namespace quarrow::catalog
