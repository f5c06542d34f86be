#pragma once
// What each CLI has configured, read from its own files in the home folder
// (never by running it): MCP servers, Claude plugins, Gemini extensions and
// skills, as the four groups of its runtime record. Taken afresh every call.

#include <string>
#include <vector>

#include "records/app_state_records.hpp"

namespace quarrow::catalog {

// Four unsupported, empty groups for any name but "codex", "claude" and
// "gemini" (exact). Never fails: a file that exists but cannot be used puts
// its error into its group.
records::AgentRuntimeResources collect_agent_runtime_resources(const std::string& cli_name);

// The skill folders directly inside `folder` that hold a Markdown file, with
// the given source; also those users may not invoke.
std::vector<records::AgentResourceItem> list_skill_resource_items(const std::string& folder,
                                                                  const std::string& source);

// The first item of each lower-cased name, source and version, sorted by name.
std::vector<records::AgentResourceItem> dedupe_and_sort_resource_items(
    std::vector<records::AgentResourceItem> items);

}  // namespace quarrow::catalog
