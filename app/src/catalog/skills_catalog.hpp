#pragma once
// Which skills the Codex or the Claude CLI can use in a workspace, built
// afresh on every call: the skill folders of the project and of the home
// folder (on an SSH workspace read by the listing script on the host), and
// for Codex first the CLI's own listing. Gemini has no skills.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalog/skill_records.hpp"
#include "core/app_store.hpp"
#include "platform/event_sink.hpp"
#include "platform/expected.hpp"
#include "process/workspace_target.hpp"

namespace quarrow::catalog {

// The folder scans of this machine, project root first; never fail.
std::vector<CliSkillItem> scan_local_codex_skills(const std::string& project_root);
std::vector<CliSkillItem> scan_local_claude_skills(const std::string& project_root);

// The folder scan on the target; an SSH target whose scan fails lists none.
std::vector<CliSkillItem> list_codex_skills(const process::WorkspaceTarget& target);
std::vector<CliSkillItem> list_claude_skills(const process::WorkspaceTarget& target);

// What the Codex CLI itself lists, through a short-lived app-server. The
// runtimes, above this area, add it to the store when it is assembled;
// without it the folder scan answers.
struct CodexSkillListing {
  std::function<Expected<std::vector<CliSkillItem>>(EventSink* app, const std::string& program,
                                                    const process::RunTarget& target)>
      list;
};

// The skills of `cli_id` ("codex" or "claude", exactly; any other id has
// none) in the workspace of `workspace_id`, else of `project_root`.
Expected<std::vector<CliSkillItem>> get_cli_skills(EventSinkPtr app, core::AppStore& store,
                                                   const std::string& cli_id, const std::string& project_root,
                                                   const std::optional<std::string>& workspace_id);

}  // namespace quarrow::catalog
