/*
 * Finds workspace entries by a case-insensitive substring of their path or name. The store
 * overload resolves the workspace to a target; a local target is walked in this process, another
 * one is searched by a Python helper whose JSON answer is decoded into the same candidate records.
 * The local walk is driven by the visitor's return value: Enter descends, Skip passes on, Stop
 * ends the search with what has been found.
 */
#include "workspace/file_name_search.hpp"

#include <sys/stat.h>

#include "core/workspace_sources.hpp"
#include "records/case_mapping.hpp"
#include "workspace/internal/remote_scripts.hpp"
#include "workspace/internal/workspace_order.hpp"
#include "workspace/internal/workspace_walk.hpp"
#include "workspace/workspace_paths.hpp"

namespace quarrow::workspace {

Expected<std::vector<FileMentionCandidate>> search_local_workspace_files(const std::string& workspace_root,
                                                                         const std::string& query) {
  std::vector<FileMentionCandidate> results;
  struct stat st {};
  // Checked before canonical_path, so that a missing root is an empty answer while a root that
  // fails to resolve is an error.
  if (::stat(workspace_root.c_str(), &st) != 0) return results;
  auto root = canonical_path(workspace_root);
  if (!root) return Error{root.error()};
  const std::string needle = records::to_unicode_case(query, records::UnicodeCase::Lower);
  // Avoids a double slash in the absolute paths when the root is "/" itself.
  const std::string prefix = *root == "/" ? *root : *root + "/";
  std::size_t visited = 0;
  auto visit = [&](const WalkedEntry& entry, bool) {
    // The visited limit ends the walk even when little or nothing matched: the entry after the
    // 12000th visited one stops it.
    if (results.size() >= kMaxFileSearchResults || visited >= kMaxFileSearchVisited) return WalkStep::Stop;
    ++visited;
    // An ignored directory uses up one visit but is neither offered as a match nor entered.
    if (entry.is_directory && is_ignored_directory_name(entry.name)) return WalkStep::Skip;
    // An empty query matches every entry that gets this far, so it returns the first ones of the
    // walk.
    const bool found =
        needle.empty() ||
        records::to_unicode_case(entry.path, records::UnicodeCase::Lower).find(needle) != std::string::npos ||
        records::to_unicode_case(entry.name, records::UnicodeCase::Lower).find(needle) != std::string::npos;
    if (found) {
      const std::string path(entry.path);
      results.push_back({path, std::string(entry.name), path, prefix + path,
                         entry.is_directory ? kDirectoryKind : kFileKind});
      // Stops as soon as the list is full, without waiting for another entry to be visited.
      if (results.size() >= kMaxFileSearchResults) return WalkStep::Stop;
    }
    return entry.is_directory ? WalkStep::Enter : WalkStep::Skip;
  };
  auto walked = walk_workspace_in_order(*root, WorkspaceWalkOptions{}, visit);
  if (!walked) return Error{walked.error()};
  // The sort sees only what the walk collected. With more than 40 matches the walk order decides
  // which are kept, and this order only arranges them.
  sort_file_candidates(results);
  return results;
}

Expected<std::vector<FileMentionCandidate>> search_target_workspace_files(
    const process::WorkspaceTarget& target, const std::string& query) {
  if (const auto* local = std::get_if<process::LocalTarget>(&target))
    return search_local_workspace_files(local->root, query);
  // The query travels as an argument of the helper and is not pasted into the script text.
  auto value = process::run_workspace_python_helper(
      target, scripts::item_script(scripts::search_workspace_files_py), {query});
  if (!value) return Error{value.error()};
  auto found = records::read_json_value<std::vector<FileMentionCandidate>>(*value);
  if (!found) return Error{"Failed to decode remote file search results: " + found.error()};
  return found;
}

Expected<std::vector<FileMentionCandidate>> search_workspace_files(
    core::AppStore& store, const std::string& project_root, const std::string& query,
    const std::optional<std::string>& workspace_id) {
  auto target =
      process::resolve_workspace_target(core::workspace_target_sources(store), workspace_id, project_root);
  if (!target) return Error{target.error()};
  return search_target_workspace_files(*target, query);
}

}  // namespace quarrow::workspace
