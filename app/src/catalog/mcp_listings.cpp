/*
 * Gathers MCP server entries from the settings files of Claude, Codex and Gemini, and separately
 * asks the Codex CLI for its own list. The file route turns each source into entries, appends them
 * to one vector and sorts that. The CLI route resolves a target, picks a program there, runs it
 * and passes on its JSON. When the run yields no JSON on this machine, the Codex configuration
 * file is recast in the same {"data": [...]} shape; on another host the answer is an empty list or
 * the run's error.
 */
#include "catalog/mcp_listings.hpp"

#include "catalog/cli_detection.hpp"
#include "catalog/cli_files.hpp"
#include "core/cli_paths.hpp"
#include "core/workspace_sources.hpp"
#include "process/child_process.hpp"
#include "process/workspace_target.hpp"
#include "records/record_helpers.hpp"
#include "records/record_kit.hpp"

namespace quarrow::catalog {

namespace {

using records::Json;

// A blank string counts as absent: "  " trims to nothing and gives no value, just as a missing key
// or a number does.
std::optional<std::string> trimmed_text(const Json& server, const char* key) {
  auto it = server.find(key);
  if (it == server.end() || !it->is_string()) return std::nullopt;
  std::string text = records::trim_unicode_whitespace(it->get<std::string>());
  if (text.empty()) return std::nullopt;
  return text;
}

McpServerEntry json_server_entry(const std::string& name, const Json& server, const char* source) {
  // Starts as enabled with no transport, command or url, so a server whose value is not an object
  // is still listed by name.
  McpServerEntry entry{name, true, std::nullopt, std::nullopt, std::nullopt, 0, source};
  if (!server.is_object()) return entry;
  if (auto it = server.find("enabled"); it != server.end() && it->is_boolean())
    entry.enabled = it->get<bool>();
  entry.transport = trimmed_text(server, "transport");
  entry.command = trimmed_text(server, "command");
  entry.url = trimmed_text(server, "url");
  // Keeps the number of arguments, not their text: ["-y", "pkg"] gives 2.
  if (auto it = server.find("args"); it != server.end() && it->is_array()) entry.args_count = it->size();
  return entry;
}

// The top-level servers of a JSON settings file; nothing when it cannot be read.
std::vector<McpServerEntry> json_file_servers(const std::string& path, const char* source) {
  std::vector<McpServerEntry> entries;
  auto doc = read_json_file(path);
  if (!doc || !doc->is_object()) return entries;
  auto servers = doc->find("mcpServers");
  if (servers == doc->end() || !servers->is_object()) return entries;
  for (const auto& [name, value] : servers->items())
    entries.push_back(json_server_entry(name, value, source));
  sort_mcp_entries_by_name(entries);
  return entries;
}

std::string codex_config_file() { return home_path({".codex", "config.toml"}); }

Json configured_runtime_servers() {
  // Must start as an array: a default Json is null, and with no servers configured the page would
  // get "data": null instead of [].
  Json data = Json::array();
  for (const auto& entry : read_codex_mcp_servers(codex_config_file())) {
    data.push_back({{"name", entry.name},
                    {"authStatus", entry.enabled ? "configured" : "disabled"},
                    {"tools", Json::object()},
                    {"resources", Json::array()},
                    {"resourceTemplates", Json::array()}});
  }
  return Json{{"data", std::move(data)}};
}

}  // namespace

Expected<std::vector<McpServerEntry>> list_global_mcp_servers() {
  std::vector<McpServerEntry> all = json_file_servers(home_path({".claude.json"}), kClaudeMcpSource);
  for (auto& entry : read_codex_mcp_servers(codex_config_file())) all.push_back(std::move(entry));
  for (auto& entry : json_file_servers(home_path({".gemini", "settings.json"}), kCodexAndGeminiMcpSource))
    all.push_back(std::move(entry));
  // Equal names are not merged here: a "db" set up for both Claude and Gemini stays as two
  // entries, and the stable sort leaves Claude's first.
  sort_mcp_entries_by_name(all);
  return all;
}

Expected<nlohmann::json> list_codex_mcp_runtime_servers(core::AppStore& store,
                                                        const std::optional<std::string>& workspace_id) {
  // The CLI of the workspace's target answers: an SSH workspace's is the host's.
  auto target =
      process::resolve_run_target(core::workspace_target_sources(store), workspace_id, std::nullopt);
  if (!target) return Error{target.error()};
  std::optional<std::string> detected;
  {
    // The inner block releases the lock before the path search and the CLI run, which may take up
    // to the whole time limit and would otherwise block other users of the state.
    auto guard = store.state->lock();
    if (!guard) return Error{kPoisonedLock};
    for (const auto& card : (*guard)->agents) {
      if (card.id != "codex") continue;
      detected = card.runtime.command_path;
      break;
    }
  }
  // The path recorded on the "codex" agent card wins; a configured path, or else the plain name
  // "codex", is looked up when the card has none.
  if (!detected) {
    const auto configured = core::configured_cli_path("codex");
    detected = process::find_executable_in_path(configured ? *configured : std::string("codex"));
  }
  const auto program = process::cli_program_on(*target, "codex", detected);
  if (!program) return Json{{"data", Json::array()}};

  auto ran = process::run_cli_on_target(*target, *program, {"mcp", "list", "--json"},
                                        process::RunBounds(process::Deadline{kCodexMcpListLimit},
                                                           process::OutputCap{process::kListingOutputCap}));
  if (ran && ran->success) {
    if (auto value = records::parse_json_text(records::trim_unicode_whitespace(ran->stdout_text))) {
      if (value->is_array()) return Json{{"data", std::move(*value)}};
      return std::move(*value);
    }
  }
  // Reached when the run failed, exited with an error or printed something that is not JSON. All
  // three fall back to the file on this machine, so a local call reports no run error.
  if (target->on_this_machine()) return configured_runtime_servers();
  // This machine's configuration says nothing of the host's: ssh's words, or
  // the host's CLI's, or none at all when the host has no Codex CLI.
  if (!ran) return Error{ran.error()};
  if (ran->stderr_text.find(process::kRemoteCommandNotFound) != std::string::npos)
    return Json{{"data", Json::array()}};
  return Error{process::command_failure_text(*ran, "codex mcp list did not answer with JSON.")};
}

}  // namespace quarrow::catalog
