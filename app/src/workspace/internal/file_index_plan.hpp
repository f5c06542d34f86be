#pragma once
// What of a finished walk the file index holds, in the answer's orders: every
// entry sorted once (the files' order; each folder's entries then come in
// theirs as well) and, past the answer's bound, which entries are kept. The
// record and the answer's text are both made from it.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "platform/large_buffers.hpp"
#include "workspace/internal/workspace_walk.hpp"
#include "workspace/workspace_records.hpp"

namespace quarrow::workspace {

struct FileIndexPlan {
  const WorkspaceWalk* walk = nullptr;
  std::string prefix;             // the root as text and "/": what each absolute path starts with
  LargeVector<WalkedItem> files;  // the candidates, sorted
  // The tree's rows: each folder's entries the answer holds, sorted, folder
  // by folder in the walk's order of folders.
  LargeVector<const WalkedEntry*> rows;
  std::vector<std::size_t> row_starts;  // per folder, then the end
  bool truncated = false;

  std::span<const WalkedEntry* const> listed(std::size_t folder) const {
    return std::span<const WalkedEntry* const>(rows).subspan(row_starts[folder],
                                                             row_starts[folder + 1] - row_starts[folder]);
  }
  // A capped answer lists no folder it kept none of.
  bool lists_folder(std::size_t folder) const {
    return !truncated || !listed(folder).empty() || walk->folders[folder].entries.empty();
  }
  bool has_children(const WalkedEntry& e) const {
    return e.folder >= 0 && !walk->folders[static_cast<std::size_t>(e.folder)].entries.empty();
  }
};

// The walk must outlive the plan. An index past `bound` bytes of answer keeps
// whole folders, shallowest first, then a part of the one that spends it.
FileIndexPlan plan_file_index(const WorkspaceWalk& walk, unsigned threads, std::size_t bound);

// The record of a plan: what a one-thread walk followed by one stable sort per
// folder and one of the candidates gives.
WorkspaceFileIndexResponse file_index_record(const FileIndexPlan& plan);

}  // namespace quarrow::workspace
