#pragma once
// The diff of one file the git panel lists as changed, with its text at HEAD
// and in the work tree on a local target.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_store.hpp"
#include "git/git_records.hpp"
#include "platform/expected.hpp"
#include "process/workspace_target.hpp"

namespace quarrow::git {

struct GitFileDiffResponse {
  std::string path;
  std::string status;
  std::optional<std::string> previous_path;
  std::string diff;
  std::optional<std::string> original_content;
  std::optional<std::string> modified_content;
  std::string language;
  bool is_binary = false;
  // Over kDiffTextLimit or kDiffLineLimit: no diff text, the counts instead.
  bool too_large = false;
  std::optional<std::uint64_t> additions;
  std::optional<std::uint64_t> deletions;
};

// The page's highlighting word for a path's ending ("plaintext" when none fits).
std::string diff_language(std::string_view path);

Expected<GitFileDiffResponse> file_diff_on_target(const process::WorkspaceTarget& target,
                                                  const std::string& path);
Expected<GitFileDiffResponse> get_git_file_diff(core::AppStore& store, const std::string& project_root,
                                                const std::string& path,
                                                const std::optional<std::string>& workspace_id);

}  // namespace quarrow::git

namespace quarrow::records {

template <>
struct Record<git::GitFileDiffResponse> {
  using T = git::GitFileDiffResponse;
  static constexpr std::string_view name = "GitFileDiffResponse";
  static constexpr auto fields() {
    return FieldList{field("path", &T::path),
                     field("status", &T::status),
                     field("previousPath", &T::previous_path),
                     field("diff", &T::diff),
                     field("originalContent", &T::original_content),
                     field("modifiedContent", &T::modified_content),
                     field("language", &T::language),
                     field("isBinary", &T::is_binary),
                     field("tooLarge", &T::too_large),
                     field("additions", &T::additions),
                     field("deletions", &T::deletions)};
  }
};

}  // namespace quarrow::records
