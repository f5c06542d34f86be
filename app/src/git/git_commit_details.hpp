#pragma once
// One commit with its changed files, their counts and patches cut to a line
// limit; on an SSH host built by one python3 script.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_store.hpp"
#include "git/git_records.hpp"
#include "platform/expected.hpp"
#include "process/workspace_target.hpp"

namespace quarrow::git {

// True for the nine image endings, in any letter case.
bool is_image_path(std::string_view path);

Expected<GitCommitDetails> commit_details_on_target(const process::WorkspaceTarget& target,
                                                    const std::string& commit_hash,
                                                    std::uint32_t max_diff_lines);
Expected<GitCommitDetails> get_git_commit_details(core::AppStore& store, const std::string& project_root,
                                                  const std::string& commit_hash,
                                                  const std::optional<std::uint32_t>& max_diff_lines,
                                                  const std::optional<std::string>& workspace_id);

}  // namespace quarrow::git
