/*
 * Orders listings by folder-or-file and lower-cased path, for one pair at a time or for a whole
 * vector. A pairwise test builds fresh keys for both sides on each call, while a vector sort
 * lowers every path once, sorts small keys and then moves the items into place. Both take their
 * order from key_precedes_parts, so they agree.
 */
#include "workspace/internal/workspace_order.hpp"

#include <algorithm>
#include <utility>

#include "records/case_mapping.hpp"

namespace quarrow::workspace {

namespace {

// The lower-cased paths go into one text, so a long listing sorts without a
// string of its own per key; the position breaks ties, as a stable sort would.
template <class T, class PathOf>
void sort_in_order(std::vector<T>& items, PathOf path_of) {
  struct Key {
    bool is_file;
    std::string_view lower;
    std::size_t at;
  };
  std::string lowered;
  // Offsets are kept while `lowered` grows, because growth may move its bytes and break a view.
  // Paths "B" and "ab" give "bab" with ends 1 and 3, so the second key is the two bytes from 1.
  std::vector<std::size_t> ends;
  ends.reserve(items.size());
  for (const auto& item : items) {
    records::append_unicode_case(lowered, path_of(item), records::UnicodeCase::Lower);
    ends.push_back(lowered.size());
  }
  std::vector<Key> keys;
  keys.reserve(items.size());
  for (std::size_t i = 0, begin = 0; i < items.size(); begin = ends[i++])
    keys.push_back(
        {items[i].kind != kDirectoryKind, std::string_view(lowered).substr(begin, ends[i] - begin), i});
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    if (a.is_file != b.is_file || a.lower != b.lower)
      return key_precedes_parts(a.is_file, a.lower, b.is_file, b.lower);
    return a.at < b.at;
  });
  std::vector<T> sorted;
  sorted.reserve(items.size());
  // Each position occurs in exactly one key, so no item is moved from twice.
  for (const Key& k : keys) sorted.push_back(std::move(items[k.at]));
  items = std::move(sorted);
}

}  // namespace

OrderKey order_key(std::string_view kind, std::string_view path) {
  return OrderKey{kind != kDirectoryKind, records::to_unicode_case(path, records::UnicodeCase::Lower)};
}

bool tree_entry_precedes(const WorkspaceTreeEntry& a, const WorkspaceTreeEntry& b) {
  return key_precedes(order_key(a.kind, a.path), order_key(b.kind, b.path));
}

bool file_candidate_precedes(const FileMentionCandidate& a, const FileMentionCandidate& b) {
  return key_precedes(order_key(a.kind, a.relative_path), order_key(b.kind, b.relative_path));
}

void sort_tree_entries(std::vector<WorkspaceTreeEntry>& entries) {
  sort_in_order(entries, [](const WorkspaceTreeEntry& e) -> const std::string& { return e.path; });
}

void sort_file_candidates(std::vector<FileMentionCandidate>& candidates) {
  sort_in_order(candidates,
                [](const FileMentionCandidate& c) -> const std::string& { return c.relative_path; });
}

}  // namespace quarrow::workspace
