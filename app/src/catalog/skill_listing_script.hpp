#pragma once
// The skill folders of an SSH workspace can only be read on the host: a
// Python script carried as text applies the folder rules of skill_folders.hpp
// there and prints the skills as one JSON array.

#include <string_view>
#include <vector>

#include "catalog/skill_records.hpp"
#include "platform/expected.hpp"
#include "process/workspace_target.hpp"

namespace quarrow::catalog {

// Run as python3 -c SCRIPT ROOTS ONLY_INVOCABLE: ROOTS a JSON array of
// SkillRootSpec, ONLY_INVOCABLE "true" to leave out the skills users may not
// invoke. It works in the current folder (the workspace on the host).
std::string_view skill_listing_script();

// Runs the script on the target with the invocable-only filter on, and reads
// its array through dedupe_and_sort_skills. The error is the helper's (no
// python3, ssh, a crash, no JSON) or "Failed to decode remote CLI skills: "
// and the record reader's.
Expected<std::vector<CliSkillItem>> list_cli_skills(const process::WorkspaceTarget& target,
                                                    const std::vector<SkillRootSpec>& roots);

}  // namespace quarrow::catalog
