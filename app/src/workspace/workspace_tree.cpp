#include "workspace/workspace_tree.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

#include "core/workspace_sources.hpp"
#include "platform/child_path.hpp"
#include "platform/file_kind.hpp"
#include "platform/job_tree.hpp"
#include "platform/os_error.hpp"
#include "platform/path_text.hpp"
#include "platform/reply_bounds.hpp"
#include "process/utf8_text.hpp"
#include "workspace/internal/folder_page.hpp"
#include "workspace/internal/remote_scripts.hpp"
#include "workspace/internal/workspace_order.hpp"
#include "workspace/internal/workspace_walk.hpp"
#include "workspace/workspace_paths.hpp"

namespace quarrow::workspace {

namespace {

using DirHandle = std::unique_ptr<DIR, int (*)(DIR*)>;

DirHandle open_dir(const std::string& path) { return DirHandle(::opendir(path.c_str()), &::closedir); }

bool entry_precedes(const WalkedEntry* a, const WalkedEntry* b) {
  return key_precedes_parts(!a->is_directory, a->lower_path, !b->is_directory, b->lower_path);
}

std::vector<WorkspaceTreeEntry> tree_list(const WorkspaceWalk& walk,
                                          const std::vector<const WalkedEntry*>& sorted) {
  std::vector<WorkspaceTreeEntry> list;
  list.reserve(sorted.size());
  for (const WalkedEntry* e : sorted) {
    const bool children =
        e->folder >= 0 && !walk.folders[static_cast<std::size_t>(e->folder)].entries.empty();
    list.push_back({e->name, e->path, e->is_directory ? kDirectoryKind : kFileKind, children});
  }
  return list;
}

// About what one entry adds to the answer: its tree row and its candidate.
std::size_t answer_bytes(const WalkedEntry& e, std::size_t root_bytes) {
  return 2 * e.name.size() + 5 * e.path.size() + root_bytes + 160;
}

// How many of each folder's sorted entries the answer holds: all while they
// fit kAnswerBytes, else whole folders, shallowest first, then a part of the
// one that spends the bound. None when nothing had to be left out.
std::optional<std::vector<std::size_t>> capped_counts(const WorkspaceWalk& walk, std::size_t root_bytes,
                                                      std::size_t bound) {
  std::size_t total = 0;
  for (const auto& folder : walk.folders)
    for (const auto& e : folder.entries) total += answer_bytes(e, root_bytes);
  if (total <= bound) return std::nullopt;
  std::vector<std::size_t> order(walk.folders.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto depth = [&](std::size_t i) {
    const std::string& path = walk.folders[i].path;
    return path.empty() ? 0 : 1 + std::count(path.begin(), path.end(), '/');
  };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const auto da = depth(a), db = depth(b);
    return da != db ? da < db : walk.folders[a].path < walk.folders[b].path;
  });
  std::vector<std::size_t> counts(walk.folders.size(), 0);
  std::size_t spent = 0;
  for (std::size_t i : order) {
    for (const auto& e : walk.folders[i].entries) {
      spent += answer_bytes(e, root_bytes);
      if (spent > bound) return counts;
      ++counts[i];
    }
  }
  return counts;
}

// The record of a finished walk, built on the walk's threads: what a one-thread
// walk followed by one stable sort per folder and one of the candidates gives.
WorkspaceFileIndexResponse index_of_walk(const WorkspaceWalk& walk, unsigned threads, std::size_t bound) {
  const std::string root = process::decode_utf8_lossy(walk.root);
  const std::string prefix = root == "/" ? root : root + "/";
  // One sort of every entry: each folder's entries then come in its order as
  // well, for within a folder the walk meets them as the folder yielded them.
  std::vector<WalkedItem> order = items_in_walk_order(walk);
  parallel_stable_sort(
      order, threads,
      [](const WalkedItem& a, const WalkedItem& b) { return entry_precedes(a.entry, b.entry); },
      [](std::size_t, std::size_t) {});
  const WalkedFolder* first = walk.folders.data();
  std::vector<std::vector<const WalkedEntry*>> sorted(walk.folders.size());
  for (std::size_t i = 0; i < sorted.size(); ++i) sorted[i].reserve(walk.folders[i].entries.size());
  for (const WalkedItem& item : order)
    sorted[static_cast<std::size_t>(item.folder - first)].push_back(item.entry);
  const auto counts = capped_counts(walk, prefix.size(), bound);
  // Whether each entry is in the answer, by folder and position in the folder.
  std::vector<std::vector<char>> kept(walk.folders.size());
  if (counts) {
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      kept[i].assign(walk.folders[i].entries.size(), 0);
      sorted[i].resize((*counts)[i]);
      for (const WalkedEntry* e : sorted[i])
        kept[i][static_cast<std::size_t>(e - walk.folders[i].entries.data())] = 1;
    }
  }
  // Made on one thread, as the candidates below.
  std::vector<std::vector<WorkspaceTreeEntry>> lists(walk.folders.size());
  for (std::size_t i = 0; i < lists.size(); ++i) lists[i] = tree_list(walk, sorted[i]);
  WorkspaceFileIndexResponse index;
  for (std::size_t i = 0; i < lists.size(); ++i) {
    // A capped answer lists no folder it kept none of.
    if (counts && lists[i].empty() && !walk.folders[i].entries.empty()) continue;
    // A folder the walk did not enter still has its member, with no children.
    for (const WalkedEntry* e : sorted[i])
      if (e->is_directory && e->folder < 0) index.entries_by_parent.try_emplace(e->path);
    auto [member, added] = index.entries_by_parent.try_emplace(walk.folders[i].path, std::move(lists[i]));
    if (!added) {
      // Two names that read the same once made text share one member.
      for (auto& entry : lists[i]) member->second.push_back(std::move(entry));
      sort_tree_entries(member->second);
    }
  }

  // Made on one thread: the many small texts made on every thread at once
  // waited on the allocator's locks longer than they took to make.
  index.files.reserve(order.size());
  for (const WalkedItem& item : order) {
    if (counts) {
      const auto f = static_cast<std::size_t>(item.folder - first);
      if (!kept[f][static_cast<std::size_t>(item.entry - item.folder->entries.data())]) continue;
    }
    const WalkedEntry& e = *item.entry;
    index.files.push_back(
        {e.path, e.name, e.path, prefix + e.path, e.is_directory ? kDirectoryKind : kFileKind});
  }
  if (counts) index.truncated = true;
  return index;
}

// The answer's text written into one buffer of about its size, which a long
// listing would otherwise grow and copy many times over.
template <class T>
records::Written<T> written_in(const T& value, std::size_t bytes) {
  records::JsonWriter w(false);
  w.out().reserve(bytes);
  records::Codec<T>::write(w, value);
  return {w.take()};
}

// About the bytes of an entry's row: its texts and its keys.
std::size_t row_bytes(const WorkspaceTreeEntry& e) { return e.name.size() + e.path.size() + 64; }

std::size_t text_bytes(const std::vector<WorkspaceTreeEntry>& entries) {
  std::size_t bytes = 2;
  for (const auto& e : entries) bytes += row_bytes(e);
  return bytes;
}

std::size_t text_bytes(const WorkspaceFileIndexResponse& index) {
  std::size_t bytes = 64;
  for (const auto& [parent, entries] : index.entries_by_parent)
    bytes += parent.size() + 4 + text_bytes(entries);
  for (const auto& f : index.files)
    bytes += f.id.size() + f.name.size() + f.relative_path.size() + f.absolute_path.value_or("").size() + 80;
  return bytes;
}

WorkspaceFileIndexResponse empty_index() {
  WorkspaceFileIndexResponse index;
  index.entries_by_parent.try_emplace("");
  return index;
}

}  // namespace

bool directory_has_children(const std::string& folder) {
  DirHandle dir = open_dir(folder);
  if (!dir) return false;
  while (const dirent* d = ::readdir(dir.get())) {
    const std::string_view name(d->d_name);
    if (name != "." && name != ".." && name != ".git") return true;
  }
  return false;
}

Expected<std::vector<WorkspaceTreeEntry>> list_local_workspace_entries(
    const std::string& workspace_root, const std::optional<std::string>& relative_path, const EntryPage& page,
    std::size_t answer_bound) {
  auto read = read_folder_page(workspace_root, relative_path, page, answer_bound);
  if (!read) return Error{read.error()};
  return read->entries();
}

Expected<WorkspaceFileIndexResponse> build_local_file_index(const std::string& workspace_root,
                                                            std::size_t answer_bound) {
  if (!is_folder(workspace_root)) return empty_index();
  auto root = canonical_path(workspace_root);
  if (!root) return Error{"Unable to resolve workspace root: " + root.error()};
  WorkspaceWalkOptions options;
  options.skip_directory = is_ignored_directory_name;
  options.lower_case_paths = true;
  auto walk = walk_workspace(*root, options);
  if (!walk) return Error{walk.error()};
  return index_of_walk(*walk, job_tree_threads(options.threads), answer_bound);
}

Expected<std::vector<WorkspaceTreeEntry>> list_target_workspace_entries(
    const process::WorkspaceTarget& target, const std::optional<std::string>& relative_path,
    const EntryPage& page) {
  if (const auto* local = std::get_if<process::LocalTarget>(&target))
    return list_local_workspace_entries(local->root, relative_path, page);
  auto value =
      process::run_workspace_python_helper(target, scripts::item_script(scripts::list_workspace_entries_py),
                                           {relative_path.value_or(""), std::to_string(page.offset),
                                            page.limit ? std::to_string(*page.limit) : ""});
  if (!value) return Error{value.error()};
  // The script measures the page as it would send it and sends only its count
  // when that passes the bound.
  if (value->is_object() && value->contains("pastBound") && (*value)["pastBound"].is_number_unsigned())
    return Error{past_bound_text((*value)["pastBound"].get<std::size_t>(), kAnswerBytes)};
  auto entries = records::read_json_value<std::vector<WorkspaceTreeEntry>>(*value);
  if (!entries) return Error{"Failed to decode remote workspace tree entries: " + entries.error()};
  if (auto fits = within_answer_bound(*entries, kAnswerBytes); !fits) return Error{fits.error()};
  return entries;
}

Expected<WorkspaceFileIndexResponse> build_target_file_index(const process::WorkspaceTarget& target) {
  if (const auto* local = std::get_if<process::LocalTarget>(&target))
    return build_local_file_index(local->root);
  auto value = process::run_workspace_python_helper(
      target, scripts::item_script(scripts::workspace_file_index_py), {});
  if (!value) return Error{value.error()};
  auto index = records::read_json_value<WorkspaceFileIndexResponse>(*value);
  if (!index) return Error{"Failed to decode remote workspace file index: " + index.error()};
  return index;
}

Expected<records::Written<std::vector<WorkspaceTreeEntry>>> list_workspace_entries(
    core::AppStore& store, const std::string& project_root, const std::optional<std::string>& relative_path,
    const std::optional<std::string>& workspace_id, std::optional<std::uint32_t> offset,
    std::optional<std::uint32_t> limit) {
  auto target =
      process::resolve_workspace_target(core::workspace_target_sources(store), workspace_id, project_root);
  if (!target) return Error{target.error()};
  EntryPage page;
  page.offset = offset.value_or(0);
  if (limit) page.limit = *limit;
  if (const auto* local = std::get_if<process::LocalTarget>(&*target)) {
    auto read = read_folder_page(local->root, relative_path, page, kAnswerBytes);
    if (!read) return Error{read.error()};
    return records::Written<std::vector<WorkspaceTreeEntry>>{read->text()};
  }
  auto entries = list_target_workspace_entries(*target, relative_path, page);
  if (!entries) return Error{entries.error()};
  return written_in(*entries, text_bytes(*entries));
}

Expected<records::Written<WorkspaceFileIndexResponse>> get_workspace_file_index(
    core::AppStore& store, const std::string& project_root, const std::optional<std::string>& workspace_id) {
  auto target =
      process::resolve_workspace_target(core::workspace_target_sources(store), workspace_id, project_root);
  if (!target) return Error{target.error()};
  auto index = build_target_file_index(*target);
  if (!index) return Error{index.error()};
  return written_in(*index, text_bytes(*index));
}

}  // namespace quarrow::workspace
