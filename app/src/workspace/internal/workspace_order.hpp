#pragma once
// The two orders of every workspace listing: folders first, then the path
// lower-cased in full Unicode and compared as UTF-8 bytes; equal entries keep
// the order in which they were produced.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "workspace/workspace_records.hpp"

namespace quarrow::workspace {

// The sort key both orders compare.
struct OrderKey {
  bool is_file = false;
  std::string lower_path;
};

OrderKey order_key(std::string_view kind, std::string_view path);

// Lower-cased texts compare as UTF-8 bytes, a prefix first.
inline bool key_precedes_parts(bool a_is_file, std::string_view a_lower, bool b_is_file,
                               std::string_view b_lower) {
  if (a_is_file != b_is_file) return !a_is_file;
  return a_lower < b_lower;
}

inline bool key_precedes(const OrderKey& a, const OrderKey& b) {
  return key_precedes_parts(a.is_file, a.lower_path, b.is_file, b.lower_path);
}

// Comes-before tests over `kind` and `path` / `relative_path`.
bool tree_entry_precedes(const WorkspaceTreeEntry& a, const WorkspaceTreeEntry& b);
bool file_candidate_precedes(const FileMentionCandidate& a, const FileMentionCandidate& b);

// Stable sorts in those orders, each path lower-cased once.
void sort_tree_entries(std::vector<WorkspaceTreeEntry>& entries);
void sort_file_candidates(std::vector<FileMentionCandidate>& candidates);

}  // namespace quarrow::workspace
