#pragma once
// The git panel: a work tree's changed files with their line counts, from the
// NUL-separated listings of `git status` and `git diff --numstat`, so every
// name arrives as git stores it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/app_store.hpp"
#include "git/git_records.hpp"
#include "platform/expected.hpp"
#include "process/workspace_target.hpp"

namespace quarrow::git {

using LineCounts = std::pair<std::uint32_t, std::uint32_t>;  // added, deleted
using NumstatMap = std::unordered_map<std::string, LineCounts>;

// `diff --numstat -z` or `show --numstat -z` output; a rename is keyed by its
// new path, a binary file counts (0, 0).
NumstatMap parse_git_numstat(std::string_view listing);

// One entry of `status --porcelain -z`: its two codes, its path and, for a
// rename or copy, the path it came from.
struct GitStatusEntry {
  char x = ' ';
  char y = ' ';
  std::string path;
  std::optional<std::string> previous_path;
};
std::vector<GitStatusEntry> parse_git_status_listing(std::string_view listing);

// "added", "deleted", "renamed" or "modified" for one status code letter.
std::string git_status_word(char code);

// The panel's test: a local root holds ".git"; on an SSH host git finds a
// repository in the folder.
bool is_git_repository(const process::WorkspaceTarget& target);

// The panel of a folder that is no repository says so in its status.
inline constexpr const char* kNoRepositoryStatus = "No repository";

// A panel that is not a repository's holds, as its status, why the listing
// could not be read (a stop, a host that could not be reached) unless the
// folder is simply no repository.
GitPanelData parse_git_status(const process::WorkspaceTarget& target);
// That reason, when there is one.
std::optional<std::string> panel_failure(const GitPanelData& panel);

// The target of a git command: the workspace's, else the project root.
Expected<process::WorkspaceTarget> resolve_git_target(const core::AppStore& store,
                                                      const std::string& project_root,
                                                      const std::optional<std::string>& workspace_id);

// Runs `run` on the resolved target, or answers the resolution's error.
template <class F>
auto with_git_target(const core::AppStore& store, const std::string& project_root,
                     const std::optional<std::string>& workspace_id, F&& run)
    -> decltype(run(std::declval<const process::WorkspaceTarget&>())) {
  auto target = resolve_git_target(store, project_root, workspace_id);
  if (!target) return std::move(target).take_error();
  return run(*target);
}

Expected<GitPanelData> get_git_panel(core::AppStore& store, const std::string& project_root,
                                     const std::optional<std::string>& workspace_id);

}  // namespace quarrow::git
