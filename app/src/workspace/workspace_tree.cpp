/*
 * Answers what one folder holds and what the whole workspace holds, for a local root or for a host
 * reached through a python helper. A command first resolves its target. A local folder is read as
 * a page, a local index is planned from a walk, and the commands take their JSON text straight
 * from there. A remote answer comes back as a JSON value, is decoded into records and is then
 * written out again. Other functions give the same data as records.
 */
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
#include "workspace/internal/file_index_plan.hpp"
#include "workspace/internal/file_index_text.hpp"
#include "workspace/internal/folder_page.hpp"
#include "workspace/internal/remote_scripts.hpp"
#include "workspace/internal/workspace_order.hpp"
#include "workspace/internal/workspace_walk.hpp"
#include "workspace/workspace_paths.hpp"

namespace quarrow::workspace {

namespace {

using DirHandle = std::unique_ptr<DIR, int (*)(DIR*)>;

DirHandle open_dir(const std::string& path) { return DirHandle(::opendir(path.c_str()), &::closedir); }

// The answer's text written into one buffer of about its size, which a long
// listing would otherwise grow and copy many times over.
template <class T>
records::Written<T> written_in(const T& value, std::size_t bytes) {
  records::JsonWriter w(false);
  // The size is an estimate: too low costs another growth of the buffer, too high some spare
  // memory, and the text is the same.
  w.out().reserve(bytes);
  records::Codec<T>::write(w, value);
  return {w.take()};
}

// About the bytes of an entry's row: its texts and its keys.
std::size_t row_bytes(const WorkspaceTreeEntry& e) { return e.name.size() + e.path.size() + 64; }

std::size_t text_bytes(const std::vector<WorkspaceTreeEntry>& entries) {
  std::size_t bytes = 2;
  // A file "a.c" at "src/a.c" counts 3 + 7 + 64 = 74, so a list holding just that entry reserves
  // 76 bytes.
  for (const auto& e : entries) bytes += row_bytes(e);
  return bytes;
}

std::size_t text_bytes(const WorkspaceFileIndexResponse& index) {
  std::size_t bytes = 64 + index.root.value_or("").size() + index.kinds.size();
  for (const auto& path : index.paths) bytes += path.size() + 3;
  return bytes;
}

// Walks the workspace and hands `use` the plan of its index; a missing root
// is planned as an empty walk.
template <class Use>
Status with_file_index_plan(const std::string& workspace_root, std::size_t offset, std::size_t answer_bound,
                            Use use) {
  if (!is_folder(workspace_root)) {
    WorkspaceWalk empty;
    // The empty walk still carries one folder entry, with nothing filled in, and goes through the
    // same planning, so callers get a regular answer instead of an error.
    empty.folders.resize(1);
    return use(plan_file_index(empty, 1, offset, answer_bound));
  }
  auto root = canonical_path(workspace_root);
  if (!root) return Error{"Unable to resolve workspace root: " + root.error()};
  WorkspaceWalkOptions options;
  options.skip_directory = is_ignored_directory_name;
  options.lower_case_paths = true;
  auto walk = walk_workspace(*root, options);
  if (!walk) return Error{walk.error()};
  // The plan is handed over while the walk it was made from is still alive. Callers therefore
  // build their full answer inside the callback and keep no plan afterwards; a failure the
  // callback returns becomes this function's own.
  return use(plan_file_index(*walk, job_tree_threads(options.threads), offset, answer_bound));
}

}  // namespace

bool directory_has_children(const std::string& folder) {
  DirHandle dir = open_dir(folder);
  // A folder that cannot be opened counts as having no children.
  if (!dir) return false;
  while (const dirent* d = ::readdir(dir.get())) {
    const std::string_view name(d->d_name);
    // The first entry that counts ends the search. A folder holding just ".git" has no children,
    // while one holding just "node_modules" has, though the index skips that name.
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

Expected<WorkspaceFileIndex> build_local_file_index(const std::string& workspace_root,
                                                    std::size_t answer_bound, std::size_t offset) {
  WorkspaceFileIndex index;
  auto made =
      with_file_index_plan(workspace_root, offset, answer_bound, [&](const FileIndexPlan& plan) -> Status {
        // The plan becomes the compact record first and is then expanded into the tree and the
        // candidate list, so the result covers the page that begins at `offset`.
        index = expand_file_index(file_index_record(plan));
        return {};
      });
  if (!made) return Error{made.error()};
  return index;
}

Expected<records::Written<WorkspaceFileIndexResponse>> write_local_file_index(
    const std::string& workspace_root, std::size_t offset, std::size_t answer_bound) {
  records::Written<WorkspaceFileIndexResponse> written;
  auto made =
      with_file_index_plan(workspace_root, offset, answer_bound, [&](const FileIndexPlan& plan) -> Status {
        // The text is made from the plan directly, without the record that target_file_index_page
        // builds.
        written.json = file_index_text(plan, job_tree_threads(0));
        return {};
      });
  if (!made) return Error{made.error()};
  return written;
}

Expected<std::vector<WorkspaceTreeEntry>> list_target_workspace_entries(
    const process::WorkspaceTarget& target, const std::optional<std::string>& relative_path,
    const EntryPage& page) {
  if (const auto* local = std::get_if<process::LocalTarget>(&target))
    return list_local_workspace_entries(local->root, relative_path, page);
  // The helper takes its arguments as text, in this order. Folder "src", offset 200 and limit 100
  // go as "src", "200", "100"; a missing folder or limit goes as empty text.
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
  // Measured again on the decoded entries, so the bound does not rest on the script's own count.
  if (auto fits = within_answer_bound(*entries, kAnswerBytes); !fits) return Error{fits.error()};
  return entries;
}

// Gives the compact record for either kind of target, for the caller to expand or write out. The
// page starts at `offset`; the record's next_offset is the value to ask with next.
Expected<WorkspaceFileIndexResponse> target_file_index_page(const process::WorkspaceTarget& target,
                                                            std::size_t offset) {
  if (const auto* local = std::get_if<process::LocalTarget>(&target)) {
    WorkspaceFileIndexResponse index;
    auto made =
        with_file_index_plan(local->root, offset, kAnswerBytes, [&](const FileIndexPlan& plan) -> Status {
          index = file_index_record(plan);
          return {};
        });
    if (!made) return Error{made.error()};
    return index;
  }
  auto value = process::run_workspace_python_helper(
      target, scripts::item_script(scripts::workspace_file_index_py), {std::to_string(offset)});
  if (!value) return Error{value.error()};
  auto index = records::read_json_value<WorkspaceFileIndexResponse>(*value);
  if (!index) return Error{"Failed to decode remote workspace file index: " + index.error()};
  return index;
}

Expected<WorkspaceFileIndex> build_target_file_index(const process::WorkspaceTarget& target) {
  if (const auto* local = std::get_if<process::LocalTarget>(&target))
    return build_local_file_index(local->root);
  // One page from the start is fetched and expanded; this does not go on to a later page when
  // next_offset is set.
  auto index = target_file_index_page(target, 0);
  if (!index) return Error{index.error()};
  return expand_file_index(*index);
}

Expected<records::Written<std::vector<WorkspaceTreeEntry>>> list_workspace_entries(
    core::AppStore& store, const std::string& project_root, const std::optional<std::string>& relative_path,
    const std::optional<std::string>& workspace_id, std::optional<std::uint32_t> offset,
    std::optional<std::uint32_t> limit) {
  auto target =
      process::resolve_workspace_target(core::workspace_target_sources(store), workspace_id, project_root);
  if (!target) return Error{target.error()};
  // Without an offset the page starts at 0; a missing limit is left unset, which the remote call
  // later turns into empty text.
  EntryPage page;
  page.offset = offset.value_or(0);
  if (limit) page.limit = *limit;
  // The local case does not go through list_target_workspace_entries: the page read gives its text
  // itself, so written_in is not needed.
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
    core::AppStore& store, const std::string& project_root, const std::optional<std::string>& workspace_id,
    std::optional<std::uint32_t> offset) {
  auto target =
      process::resolve_workspace_target(core::workspace_target_sources(store), workspace_id, project_root);
  if (!target) return Error{target.error()};
  // A local index is written straight from its plan; a remote one is decoded, then encoded again
  // into a buffer sized by text_bytes.
  if (const auto* local = std::get_if<process::LocalTarget>(&target.value()))
    return write_local_file_index(local->root, offset.value_or(0));
  auto index = target_file_index_page(*target, offset.value_or(0));
  if (!index) return Error{index.error()};
  return written_in(*index, text_bytes(*index));
}

}  // namespace quarrow::workspace
