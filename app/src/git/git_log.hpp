#pragma once
// The recent log of a workspace's branch and how it stands against its
// upstream; with the panel, the overview (run by one python3 script on an SSH
// host).

#include <optional>
#include <string>
#include <string_view>

#include "core/app_store.hpp"
#include "git/git_records.hpp"
#include "platform/expected.hpp"
#include "process/workspace_target.hpp"

namespace quarrow::git {

// One line of the log format "%H<TAB>%an<TAB>%ct<TAB>%s".
std::optional<GitLogEntry> parse_git_log_line(std::string_view line);

GitLogResponse query_git_log_summary(const process::WorkspaceTarget& target);

// Both built here for a local target; on an SSH host by one python3 script.
Expected<GitOverviewResponse> git_overview_on_target(const process::WorkspaceTarget& target);

Expected<GitLogResponse> get_git_log(core::AppStore& store, const std::string& project_root,
                                     const std::optional<std::string>& workspace_id);
Expected<GitOverviewResponse> get_git_overview(core::AppStore& store, const std::string& project_root,
                                               const std::optional<std::string>& workspace_id);

}  // namespace quarrow::git
