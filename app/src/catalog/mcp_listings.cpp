#include "catalog/mcp_listings.hpp"

#include "catalog/cli_detection.hpp"
#include "catalog/cli_files.hpp"
#include "core/cli_paths.hpp"
#include "process/child_process.hpp"
#include "records/record_helpers.hpp"
#include "records/record_kit.hpp"

namespace quarrow::catalog {

namespace {

using records::Json;

std::optional<std::string> trimmed_text(const Json& server, const char* key) {
  auto it = server.find(key);
  if (it == server.end() || !it->is_string()) return std::nullopt;
  std::string text = records::trim_unicode_whitespace(it->get<std::string>());
  if (text.empty()) return std::nullopt;
  return text;
}

McpServerEntry json_server_entry(const std::string& name, const Json& server, const char* source) {
  McpServerEntry entry{name, true, std::nullopt, std::nullopt, std::nullopt, 0, source};
  if (!server.is_object()) return entry;
  if (auto it = server.find("enabled"); it != server.end() && it->is_boolean())
    entry.enabled = it->get<bool>();
  entry.transport = trimmed_text(server, "transport");
  entry.command = trimmed_text(server, "command");
  entry.url = trimmed_text(server, "url");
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
  sort_mcp_entries_by_name(all);
  return all;
}

Expected<nlohmann::json> list_codex_mcp_runtime_servers(core::AppStore& store,
                                                        const std::optional<std::string>& /*workspace_id*/) {
  std::optional<std::string> program;
  {
    auto guard = store.state->lock();
    if (!guard) return Error{kPoisonedLock};
    for (const auto& card : (*guard)->agents) {
      if (card.id != "codex") continue;
      program = card.runtime.command_path;
      break;
    }
  }
  if (!program) {
    const auto configured = core::configured_cli_path("codex");
    program = process::find_executable_in_path(configured ? *configured : std::string("codex"));
  }
  if (!program) return Json{{"data", Json::array()}};

  auto ran = process::run_program_output(*program, {"mcp", "list", "--json"},
                                         process::RunBounds(process::Deadline{kCodexMcpListLimit},
                                                            process::OutputCap{process::kListingOutputCap}));
  if (ran && !ran->timed_out) {
    if (auto text = process::program_output_text(*ran)) {
      if (auto value = records::parse_json_text(*text)) {
        if (value->is_array()) return Json{{"data", std::move(*value)}};
        return std::move(*value);
      }
    }
  }
  return configured_runtime_servers();
}

}  // namespace quarrow::catalog
