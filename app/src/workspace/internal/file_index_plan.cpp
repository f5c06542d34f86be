#include "workspace/internal/file_index_plan.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/job_tree.hpp"
#include "platform/large_buffers.hpp"
#include "process/utf8_text.hpp"
#include "workspace/internal/workspace_order.hpp"

namespace quarrow::workspace {

namespace {

// About what one entry adds to the answer: its tree row and its candidate.
std::size_t answer_bytes(const WalkedEntry& e, std::size_t root_bytes) {
  return 2 * e.name.size() + 5 * e.path.size() + root_bytes + 160;
}

// How many of each folder's sorted entries the answer holds: all while they
// fit the bound, else whole folders, shallowest first, then a part of the
// one that spends the bound. None when nothing had to be left out.
std::optional<std::vector<std::size_t>> capped_counts(const WorkspaceWalk& walk, std::size_t root_bytes,
                                                      std::size_t bound) {
  std::size_t total = 0;
  for (const auto& folder : walk.folders)
    for (const auto& e : folder.entries) total += answer_bytes(e, root_bytes);
  if (total <= bound) return std::nullopt;
  // Each folder's depth counted once, not at each comparison.
  std::vector<std::pair<std::size_t, std::size_t>> order(walk.folders.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::string& path = walk.folders[i].path;
    order[i] = {path.empty() ? 0 : 1 + static_cast<std::size_t>(std::count(path.begin(), path.end(), '/')),
                i};
  }
  std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : walk.folders[a.second].path < walk.folders[b.second].path;
  });
  std::vector<std::size_t> counts(walk.folders.size(), 0);
  std::size_t spent = 0;
  for (const auto& folder : order) {
    for (const auto& e : walk.folders[folder.second].entries) {
      spent += answer_bytes(e, root_bytes);
      if (spent > bound) return counts;
      ++counts[folder.second];
    }
  }
  return counts;
}

std::vector<WorkspaceTreeEntry> tree_list(const FileIndexPlan& plan,
                                          std::span<const WalkedEntry* const> sorted) {
  std::vector<WorkspaceTreeEntry> list;
  list.reserve(sorted.size());
  for (const WalkedEntry* e : sorted)
    list.push_back({std::string(e->name), std::string(e->path), e->is_directory ? kDirectoryKind : kFileKind,
                    plan.has_children(*e)});
  return list;
}

}  // namespace

FileIndexPlan plan_file_index(const WorkspaceWalk& walk, unsigned threads, std::size_t bound) {
  FileIndexPlan plan;
  plan.walk = &walk;
  const std::string root = process::decode_utf8_lossy(walk.root);
  plan.prefix = root == "/" ? root : root + "/";
  // One sort of every entry: each folder's entries then come in its order as
  // well, for within a folder the walk meets them as the folder yielded them.
  const LargeVector<WalkedItem> walked = items_in_walk_order(walk);
  const auto positions = positions_in_order(walked.size(), threads, [&](std::size_t i) {
    const WalkedEntry& e = *walked[i].entry;
    return std::pair<bool, std::string_view>(!e.is_directory, e.lower_path);
  });
  LargeVector<WalkedItem> order(walked.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = walked[positions[i]];
  const auto counts = capped_counts(walk, plan.prefix.size(), bound);
  plan.truncated = counts.has_value();
  const std::size_t folders = walk.folders.size();
  plan.row_starts.assign(folders + 1, 0);
  for (std::size_t f = 0; f < folders; ++f)
    plan.row_starts[f + 1] = plan.row_starts[f] + (counts ? (*counts)[f] : walk.folders[f].entries.size());
  plan.rows.resize(plan.row_starts[folders]);
  // Each folder keeps the first of its entries in their order; the
  // candidates are those kept, in theirs.
  std::vector<std::size_t> next(plan.row_starts.begin(), plan.row_starts.end() - 1);
  const WalkedFolder* first = walk.folders.data();
  if (!counts) {
    for (const WalkedItem& item : order)
      plan.rows[next[static_cast<std::size_t>(item.folder - first)]++] = item.entry;
    plan.files = std::move(order);
    return plan;
  }
  plan.files.reserve(plan.rows.size());
  for (const WalkedItem& item : order) {
    const auto f = static_cast<std::size_t>(item.folder - first);
    if (next[f] == plan.row_starts[f + 1]) continue;
    plan.rows[next[f]++] = item.entry;
    plan.files.push_back(item);
  }
  return plan;
}

WorkspaceFileIndexResponse file_index_record(const FileIndexPlan& plan) {
  const WorkspaceWalk& walk = *plan.walk;
  WorkspaceFileIndexResponse index;
  for (std::size_t i = 0; i < walk.folders.size(); ++i) {
    if (!plan.lists_folder(i)) continue;
    // A folder the walk did not enter still has its member, with no children.
    for (const WalkedEntry* e : plan.listed(i))
      if (e->is_directory && e->folder < 0) index.entries_by_parent.try_emplace(std::string(e->path));
    auto list = tree_list(plan, plan.listed(i));
    auto [member, added] = index.entries_by_parent.try_emplace(walk.folders[i].path, std::move(list));
    if (!added) {
      // Two names that read the same once made text share one member.
      for (auto& entry : list) member->second.push_back(std::move(entry));
      sort_tree_entries(member->second);
    }
  }
  index.files.reserve(plan.files.size());
  for (const WalkedItem& item : plan.files) {
    const WalkedEntry& e = *item.entry;
    std::string path(e.path);
    index.files.push_back(
        {path, std::string(e.name), path, plan.prefix + path, e.is_directory ? kDirectoryKind : kFileKind});
  }
  if (plan.truncated) index.truncated = true;
  return index;
}

}  // namespace quarrow::workspace
