#pragma once
// Folder names for the page's own folder dialog, which stands in for the
// desktop's chooser where none can reach the user (no display, a plain
// browser): the sub-folders of the typed path's folder whose names begin with
// its last part.

#include <string>
#include <tuple>
#include <vector>

#include "platform/expected.hpp"
#include "records/record_kit.hpp"

namespace quarrow::workspace {

inline constexpr std::size_t kFolderCompletionLimit = 200;

struct FolderCompletion {
  std::string home_dir;              // where the dialog starts; empty when unknown
  std::string folder;                // the folder listed; empty when none
  std::vector<std::string> folders;  // matching sub-folders, absolute, in name order
  bool truncated = false;            // more matched than kFolderCompletionLimit
};

// `path` as typed: absolute, or from "~"; a name beginning with "." is offered
// only when the typed part begins with one. A missing folder lists nothing.
Expected<FolderCompletion> complete_folder_path(const std::string& path);

}  // namespace quarrow::workspace

template <>
struct quarrow::records::Record<quarrow::workspace::FolderCompletion> {
  static constexpr std::string_view name = "FolderCompletion";
  static constexpr auto fields() {
    using T = quarrow::workspace::FolderCompletion;
    return FieldList{field("homeDir", &T::home_dir), field("folder", &T::folder),
                     field("folders", &T::folders), field("truncated", &T::truncated)};
  }
};
