#pragma once
// The MCP servers of the Codex config.toml, read by two line grammars rather
// than a TOML parser: the server header scan of the resource inventory and the
// subset reader of the MCP listings, each as lenient as its rules say.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/expected.hpp"
#include "records/record_kit.hpp"

namespace quarrow::catalog {

// One configured MCP server of any of the three CLIs; only ever written.
struct McpServerEntry {
  std::string name;
  bool enabled = true;
  std::optional<std::string> transport;
  std::optional<std::string> command;
  std::optional<std::string> url;
  std::uint64_t args_count = 0;
  std::string source;

  bool operator==(const McpServerEntry&) const = default;
};

// The label of servers from the Codex configuration file and from the Gemini
// settings; the page tells them from Claude's ("claude_json") by it.
inline constexpr const char* kCodexAndGeminiMcpSource = "brisgel_config";
inline constexpr const char* kClaudeMcpSource = "claude_json";

// The names of the "[mcp_servers.<name>]" headers whose name holds no ".",
// each once, sorted by bytes.
std::vector<std::string> scan_codex_mcp_server_names(std::string_view text);

// The servers with their transport, command, url, argument count and enabled
// flag, sorted by name (stably; a name given twice gives two entries). A file
// that is missing or not UTF-8 gives none.
std::vector<McpServerEntry> read_codex_mcp_servers(const std::string& path);
std::vector<McpServerEntry> parse_codex_mcp_servers(std::string_view text);

// Sorts by the names' bytes; equal names keep their order.
void sort_mcp_entries_by_name(std::vector<McpServerEntry>& entries);

}  // namespace quarrow::catalog

namespace quarrow::records {

template <>
struct Record<catalog::McpServerEntry> {
  static constexpr std::string_view name = "McpServerEntry";
  static constexpr auto fields() {
    using E = catalog::McpServerEntry;
    return FieldList{
        field("name", &E::name),       field("enabled", &E::enabled), field("transport", &E::transport),
        field("command", &E::command), field("url", &E::url),         field("argsCount", &E::args_count),
        field("source", &E::source)};
  }
};

}  // namespace quarrow::records
