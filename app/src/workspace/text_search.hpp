#pragma once
// The text search of a workspace: every text file walked, line by line, for a
// literal or a regular expression, narrowed by include and exclude globs; the
// matching files in walk order with the line, columns and a one-line preview
// of each match. On an SSH host a python3 script does the work.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_store.hpp"
#include "platform/expected.hpp"
#include "process/workspace_target.hpp"
#include "workspace/workspace_records.hpp"

namespace quarrow::workspace {

inline constexpr std::uint64_t kMaxTextMatches = 1000;
inline constexpr std::size_t kMaxRecordedMatchesPerFile = 50;
inline constexpr std::uint64_t kMaxSearchedFileBytes = 1024 * 1024;

struct TextSearchRequest {
  std::string query;
  bool case_sensitive = false;
  bool whole_word = false;
  bool is_regex = false;
  std::optional<std::string> include_pattern;
  std::optional<std::string> exclude_pattern;
};

// The preview of a match on a local workspace: the whole line trimmed when it
// has at most 180 characters, else a window of 45 characters before the match
// and up to 90 after it, with an ellipsis where the line goes on. Positions
// count characters.
std::string local_match_preview(std::string_view line, std::size_t start, std::size_t end);

Expected<WorkspaceTextSearchResponse> search_local_workspace_text(const std::string& workspace_root,
                                                                  const TextSearchRequest& request);
Expected<WorkspaceTextSearchResponse> search_target_workspace_text(const process::WorkspaceTarget& target,
                                                                   const TextSearchRequest& request);

Expected<WorkspaceTextSearchResponse> search_workspace_text(
    core::AppStore& store, const std::string& project_root, const std::string& query, bool case_sensitive,
    bool whole_word, bool is_regex, const std::optional<std::string>& include_pattern,
    const std::optional<std::string>& exclude_pattern, const std::optional<std::string>& workspace_id);

}  // namespace quarrow::workspace
