#include "workspace/internal/workspace_order.hpp"

#include <algorithm>
#include <numeric>
#include <utility>

#include "records/case_mapping.hpp"

namespace quarrow::workspace {

namespace {

template <class T, class PathOf>
void sort_in_order(std::vector<T>& items, PathOf path_of) {
  std::vector<OrderKey> keys;
  keys.reserve(items.size());
  for (const auto& item : items) keys.push_back(order_key(item.kind, path_of(item)));
  const auto positions = sorted_positions(keys);
  std::vector<T> sorted;
  sorted.reserve(items.size());
  for (const std::size_t p : positions) sorted.push_back(std::move(items[p]));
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

std::vector<std::size_t> sorted_positions(const std::vector<OrderKey>& keys) {
  std::vector<std::size_t> positions(keys.size());
  std::iota(positions.begin(), positions.end(), std::size_t{0});
  std::stable_sort(positions.begin(), positions.end(),
                   [&](std::size_t a, std::size_t b) { return key_precedes(keys[a], keys[b]); });
  return positions;
}

void sort_tree_entries(std::vector<WorkspaceTreeEntry>& entries) {
  sort_in_order(entries, [](const WorkspaceTreeEntry& e) -> const std::string& { return e.path; });
}

void sort_file_candidates(std::vector<FileMentionCandidate>& candidates) {
  sort_in_order(candidates,
                [](const FileMentionCandidate& c) -> const std::string& { return c.relative_path; });
}

}  // namespace quarrow::workspace
