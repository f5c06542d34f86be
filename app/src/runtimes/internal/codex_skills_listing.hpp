#pragma once
// The skills the Codex CLI itself knows, asked from a short-lived app-server
// (locally or over SSH): "initialize", "initialized", "skills/list", then the
// process is ended again. Callers fall back to the folder scan on any error.

#include <string>
#include <vector>

#include "catalog/skill_records.hpp"
#include "platform/event_sink.hpp"
#include "platform/expected.hpp"
#include "process/workspace_target.hpp"
#include "records/json_text.hpp"

namespace quarrow::runtimes {

// The items of a "skills/list" result, deduplicated and in the one skill order.
std::vector<catalog::CliSkillItem> codex_skill_items_from_listing(const records::Json& result);

// The program as "app-server --listen stdio://" in the target's folder: on
// this machine, or on its SSH host in the remote folder.
Expected<std::vector<catalog::CliSkillItem>> list_codex_skills_on_target(EventSink* app,
                                                                         const std::string& program,
                                                                         const process::RunTarget& target);

}  // namespace quarrow::runtimes
