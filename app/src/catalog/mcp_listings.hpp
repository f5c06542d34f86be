#pragma once
// The page's MCP view: the servers configured for the three CLIs, read from
// their files, and what the Codex CLI itself reports about its servers.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "catalog/codex_config.hpp"
#include "core/app_store.hpp"
#include "platform/expected.hpp"

namespace quarrow::catalog {

// A run of "codex mcp list --json" gets this long before its group is killed.
inline constexpr std::chrono::milliseconds kCodexMcpListLimit{30000};

// Claude's top-level servers, Codex's and Gemini's, in that order, sorted
// stably by name. Never fails.
Expected<std::vector<McpServerEntry>> list_global_mcp_servers();

// What "codex mcp list --json" prints, as JSON: an array is answered as
// {"data": <the array>} (the page reads `data`), any other value unchanged.
// Without a Codex CLI {"data": []}; when it prints no JSON, the servers of the
// configuration file. The workspace does not change the result.
Expected<nlohmann::json> list_codex_mcp_runtime_servers(core::AppStore& store,
                                                        const std::optional<std::string>& workspace_id);

}  // namespace quarrow::catalog
