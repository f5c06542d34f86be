#pragma once
// What of a finished walk the file index holds, in the answer's order: every
// entry sorted once (the files' order; each folder's entries then come in
// theirs as well) and, past the answer's bound, which of them this page
// holds. The record and the answer's text are both made from it.

#include <cstddef>
#include <string>
#include <vector>

#include "platform/large_buffers.hpp"
#include "workspace/internal/workspace_walk.hpp"
#include "workspace/workspace_records.hpp"

namespace quarrow::workspace {

struct FileIndexPlan {
  const WorkspaceWalk* walk = nullptr;
  std::string prefix;             // the root as text and "/": what each absolute path starts with
  LargeVector<WalkedItem> files;  // every entry, sorted
  // The entries this answer holds; past `end` the next page begins.
  std::size_t begin = 0;
  std::size_t end = 0;

  bool has_children(const WalkedEntry& e) const {
    return e.folder >= 0 && !walk->folders[static_cast<std::size_t>(e.folder)].entries.empty();
  }
  char kind_letter(const WalkedEntry& e) const {
    return !e.is_directory ? kFileLetter : has_children(e) ? kFolderWithChildren : kFolderWithout;
  }
  bool paged() const { return end < files.size(); }
};

// What one entry adds to the answer: its path written as a JSON string, the
// comma after it and its letter.
std::size_t answer_bytes(const WalkedEntry& e);
// About what an answer writes beside its entries: its keys and its root.
std::size_t answer_frame_bytes(const std::string& prefix);

// The walk must outlive the plan. The answer holds the entries from `offset`
// on while they fit `bound` bytes, at least one.
FileIndexPlan plan_file_index(const WorkspaceWalk& walk, unsigned threads, std::size_t offset,
                              std::size_t bound);

// The record of a plan: what a one-thread walk followed by one stable sort of
// the candidates gives.
WorkspaceFileIndexResponse file_index_record(const FileIndexPlan& plan);

}  // namespace quarrow::workspace
