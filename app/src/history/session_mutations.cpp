/*
 * Archives, unarchives, deletes and restores CLI sessions chosen by id. The three changes share
 * one path: build the workspace's catalog, act on the log files behind each id, then update the
 * archive marks and save them once for the whole batch. Codex logs move between two folders when
 * archived or unarchived, while other engines' sessions change only their mark. Restoring stands
 * apart: it works from the trash records that a delete returned and touches neither catalog nor
 * marks.
 */
#include "history/session_mutations.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <unordered_map>

#include "history/catalog_commands.hpp"
#include "history/internal/log_reading.hpp"
#include "history/session_metadata.hpp"
#include "platform/beneath_root.hpp"
#include "platform/data_dir.hpp"
#include "platform/os_error.hpp"
#include "platform/path_text.hpp"
#include "platform/trash.hpp"
#include "records/record_helpers.hpp"

namespace quarrow::history {

namespace {

constexpr const char* kNotVisible = "会话不存在或已不可见。";

// Does not follow links, so a link whose target is gone still exists and can be moved or trashed.
// Any lstat failure reads as absent.
bool lstat_exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The path below `root` ("a/b.jsonl"), by whole components; nothing when it is not below.
std::optional<std::string> below(const std::string& path, const std::string& root) {
  // Something must follow the slash: with the root "/r", "/r/a.jsonl" gives "a.jsonl", while "/r/"
  // and "/r2/a.jsonl" give nothing.
  if (path.size() <= root.size() + 1 || path.compare(0, root.size(), root) != 0 || path[root.size()] != '/')
    return std::nullopt;
  return path.substr(root.size() + 1);
}

// One catalog entry's part of a request; the id fails with the first failure.
std::optional<std::string> act_on_entry(const WorkspaceSessionCatalogEntry& entry,
                                        WorkspaceSessionMutation mutation,
                                        std::vector<records::TrashedItem>& trashed) {
  const std::string path = entry.source_path.value_or("");
  if (mutation == WorkspaceSessionMutation::Delete) {
    // A blank path is a failure, but a path whose file is already gone counts as deleted, so the
    // id can still succeed and lose its mark.
    if (records::trim_unicode_whitespace(path).empty()) return std::string("无法定位历史文件路径。");
    // The CLI's own file goes to the trash, so a deleted session can come back.
    if (!lstat_exists(path)) return std::nullopt;
    auto moved = move_to_trash(path);
    if (!moved) return moved.error();
    trashed.push_back(records::TrashedItem{path_for_page(path), path_for_page(moved->path),
                                           path_for_page(moved->name), "trash", false, std::nullopt});
    return std::nullopt;
  }
  // For Codex the mark is not enough: the catalog takes a log in the archive folder as archived
  // even without one, so unarchiving has to move the file as well.
  if (entry.engine != "codex") return std::nullopt;
  auto moved = move_codex_history_file(path, mutation == WorkspaceSessionMutation::Archive);
  if (!moved) return moved.error();
  return std::nullopt;
}

}  // namespace

Status move_codex_history_file(const std::string& path, bool archive) {
  if (records::trim_unicode_whitespace(path).empty()) return Error{"无法定位 Codex 历史文件路径。"};
  if (!lstat_exists(path)) return Error{"Codex 历史文件不存在。"};
  auto home = profile_folder();
  if (!home) return Error{"Unable to locate home directory"};
  const std::string sessions = *home + "/.codex/sessions";
  const std::string archived = *home + "/.codex/archived_sessions";
  // The root to strip comes from where the file lies now, not from the request, so a file already
  // on the wanted side is recognised too.
  const bool in_archive = below(path, archived).has_value();
  auto relative = below(path, in_archive ? archived : sessions);
  if (!relative) return Error{"无法识别 Codex 历史文件所属目录。"};
  // The subfolders are kept: unarchiving "archived_sessions/a/b.jsonl" gives "sessions/a/b.jsonl".
  const std::string target = (archive ? archived : sessions) + "/" + *relative;
  // Already in the wanted folder: success with nothing moved, so asking again does no harm.
  if (target == path) return {};
  const std::string parent = target.substr(0, target.find_last_of('/'));
  // The rename does not create folders, so the subfolder must exist on the other side first.
  if (auto made = create_dir_all(parent); !made) return made;
  // Never over a file already waiting there: both are kept and the id fails.
  if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
    return Error{os_error_text(errno)};
  return {};
}

Expected<std::vector<WorkspaceSessionMutationResult>> mutate_workspace_sessions(
    core::AppStore& store, const std::string& workspace_id, const std::vector<std::string>& session_ids,
    WorkspaceSessionMutation mutation) {
  auto workspace = stored_workspace(store, workspace_id);
  if (!workspace) return Error{workspace.error()};
  // One batch at a time changes the file, from its load to its save.
  std::lock_guard batch(session_metadata_mutex());
  auto first = load_session_management_metadata();
  if (!first) return Error{first.error()};
  // A workspace reached over SSH has an empty catalog, so each id asked for is answered as not
  // found.
  auto catalog = build_workspace_session_catalog(*workspace, *first);
  if (!catalog) return Error{catalog.error()};
  // Every entry with the id is acted on.
  std::unordered_map<std::string, std::vector<const WorkspaceSessionCatalogEntry*>> by_id;
  // The pointers lead into the catalog's vector, which must not grow or be reordered while this
  // map is in use.
  for (const auto& e : *catalog) by_id[e.session_id].push_back(&e);
  auto metadata = load_session_management_metadata();
  if (!metadata) return Error{metadata.error()};
  auto& marks = metadata->archived_at_by_session_key;

  std::vector<WorkspaceSessionMutationResult> results;
  for (const std::string& id : session_ids) {
    WorkspaceSessionMutationResult result;
    result.session_id = id;
    auto found = by_id.find(id);
    // An unknown id fails alone; the loop goes on with the rest.
    if (found == by_id.end()) {
      result.error = kNotVisible;
      result.code = kSessionNotFound;
      results.push_back(std::move(result));
      continue;
    }
    std::optional<std::string> failure;
    std::vector<records::TrashedItem> trashed;
    // A failed entry does not stop the id's other entries, and the first failure is the one
    // reported.
    for (const auto* entry : found->second)
      if (auto failed = act_on_entry(*entry, mutation, trashed); failed && !failure)
        failure = std::move(failed);
    // Set before the failure check, so files that did reach the trash are reported, and can be
    // restored, even when another entry of the id failed.
    if (!trashed.empty()) result.trashed = std::move(trashed);
    // On failure the marks of the id stay as they were, even if some of its files have moved.
    if (failure) {
      result.error = std::move(failure);
      result.code = kMutationFailed;
      results.push_back(std::move(result));
      continue;
    }
    // One time for all entries of the id, so the result's archive time equals the marks stored.
    const std::int64_t now = clock_millis();
    for (const auto* entry : found->second) {
      const std::string key = session_key(entry->engine, entry->session_id);
      if (mutation == WorkspaceSessionMutation::Archive) {
        marks[key] = now;
      } else {
        // Unarchive and Delete both end here; erasing a key that has no mark changes nothing.
        marks.erase(key);
      }
    }
    result.ok = true;
    if (mutation == WorkspaceSessionMutation::Archive) result.archived_at = now;
    results.push_back(std::move(result));
  }
  // The marks changed above reach the file only here, still under the lock. If the save fails, the
  // caller gets that error in place of the per-id results.
  if (auto saved = save_session_management_metadata(*metadata); !saved) return Error{saved.error()};
  return results;
}

namespace {

// Passes an error on unchanged and otherwise wraps the results; failures of single ids stay inside
// them, so the response as a whole still succeeds.
Expected<WorkspaceSessionMutationResponse> respond(
    Expected<std::vector<WorkspaceSessionMutationResult>> results) {
  if (!results) return Error{results.error()};
  return WorkspaceSessionMutationResponse{std::move(*results)};
}

}  // namespace

Expected<WorkspaceSessionMutationResponse> archive_workspace_sessions(
    const std::string& workspace_id, const std::vector<std::string>& session_ids, core::AppStore& store) {
  return respond(
      mutate_workspace_sessions(store, workspace_id, session_ids, WorkspaceSessionMutation::Archive));
}

Expected<WorkspaceSessionMutationResponse> unarchive_workspace_sessions(
    const std::string& workspace_id, const std::vector<std::string>& session_ids, core::AppStore& store) {
  return respond(
      mutate_workspace_sessions(store, workspace_id, session_ids, WorkspaceSessionMutation::Unarchive));
}

Expected<WorkspaceSessionMutationResponse> delete_workspace_sessions(
    const std::string& workspace_id, const std::vector<std::string>& session_ids, core::AppStore& store) {
  return respond(
      mutate_workspace_sessions(store, workspace_id, session_ids, WorkspaceSessionMutation::Delete));
}

// Gives one result per item, in request order, and a failed item does not stop the next. An
// archive mark erased by the delete is not put back.
Expected<std::vector<records::RestoredItem>> restore_workspace_sessions(
    const records::TrashedItems& request) {
  std::vector<records::RestoredItem> out;
  for (const auto& item : request.items) {
    records::RestoredItem restored{item.path, false, std::nullopt};
    const std::string path = path_from_page(item.path);
    const std::size_t cut = path.rfind('/');
    // Splits "/h/s/a.jsonl" at index 4 into the folder "/h/s" and the name "a.jsonl". A path
    // without a slash, or with its only slash at the front, is refused as an invalid argument. The
    // folder is opened, not created, so an item whose folder is gone fails.
    auto folder = cut == std::string::npos || cut == 0 ? Expected<UniqueFd>(Error{os_error_text(EINVAL)})
                                                       : open_folder(path.substr(0, cut));
    if (!folder) {
      restored.error = "原来的文件夹已不在：" + folder.error();
    } else if (auto back = restore_from_trash(path_from_page(item.entry), path, folder->get(),
                                              path.substr(cut + 1), false);
               !back) {
      restored.error = back.error();
    } else {
      restored.restored = true;
    }
    out.push_back(std::move(restored));
  }
  return out;
}

}  // namespace quarrow::history
