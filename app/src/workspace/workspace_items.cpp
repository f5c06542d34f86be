/*
 * Creates, trashes and restores workspace items, either with local file calls or through a python3
 * script run on the workspace's host. The calls that take the store resolve the workspace to a
 * target, and the calls that take a target choose between the two ways. A local step first
 * resolves the relative path to an open parent folder and a name, then works on that name through
 * the folder's descriptor. Creating and trashing return a failure as the call's error, while a
 * local restore writes it into the answer for that item.
 */
#include "workspace/workspace_items.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "core/workspace_sources.hpp"
#include "platform/beneath_root.hpp"
#include "platform/content_hash.hpp"
#include "platform/os_error.hpp"
#include "platform/path_text.hpp"
#include "platform/trash.hpp"
#include "workspace/internal/remote_scripts.hpp"
#include "workspace/workspace_paths.hpp"

namespace quarrow::workspace {

namespace {

// An item of any kind, a dangling link too; with `follow`, only one that
// leads somewhere.
bool exists_at(const WorkspaceItem& item, bool follow = false) {
  // The name is looked up in the held folder, so renaming or replacing a parent after the resolve
  // does not change which item is tested.
  struct stat st {};
  // Any failure of the call reads as absent, not just a missing name.
  return ::fstatat(item.folder.get(), item.name.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
}

// The resolved item, or the command's error: a parent that cannot be held
// fails as the step would have.
Expected<WorkspaceItem> resolved(const std::string& root, const std::string& relative_path) {
  return resolve_workspace_path(root, relative_path);
}

Status create_local_file(const std::string& root, const std::string& relative_path) {
  auto item = resolved(root, relative_path);
  if (!item) return std::move(item).take_error();
  // Tested before existence, so such a path gets this message even when something is already
  // there.
  if (item->names_folder) return Error{kFolderPathForFileMessage};
  // This check only answers the common case early; the creation below still decides, since another
  // process may take the name in between.
  if (exists_at(*item)) return Error{"File already exists."};
  // Exclusive and not through a link: a dangling link cannot place the file elsewhere.
  auto made = create_file_at(item->folder.get(), item->name);
  if (!made) {
    // The error carries only text, so a name taken since the check is recognised by comparing with
    // the system's text for EEXIST. Both cases then give the same message.
    if (made.error() == os_error_text(EEXIST)) return Error{"File already exists."};
    return Error{"Unable to create file: " + made.error()};
  }
  return {};
}

Status create_local_directory(const std::string& root, const std::string& relative_path) {
  auto item = resolved(root, relative_path);
  if (!item) return std::move(item).take_error();
  // Links are not followed here, so anything at the name counts, a file or a dangling link
  // included.
  if (exists_at(*item)) return Error{"Directory already exists."};
  if (auto made = make_folder_at(item->folder.get(), item->name); !made) {
    if (made.error() == os_error_text(EEXIST)) return Error{"Directory already exists."};
    return Error{"Unable to create directory: " + made.error()};
  }
  return {};
}

Expected<records::TrashedItem> trash_local_item(const std::string& root, const std::string& relative_path) {
  auto item = resolved(root, relative_path);
  if (!item) return std::move(item).take_error();
  // Links are followed here, unlike in the create steps: a dangling link is reported as missing
  // and stays where it is.
  if (!exists_at(*item, true)) return Error{"Target does not exist."};
  auto moved = move_to_trash_from(held_path(item->folder.get(), item->name), item->place());
  if (!moved) return Error{"Failed to move to trash: " + moved.error()};
  // The path is kept as it was given, because a restore resolves it against the root again. The
  // bin is "trash", the one value restore_local_item accepts.
  return records::TrashedItem{relative_path, path_for_page(moved->path), moved->name, "trash", false, {}};
}

// Returns a record rather than an Expected, so one item's failure cannot end the restore of a
// list.
records::RestoredItem restore_local_item(const std::string& root, const records::TrashedItem& trashed) {
  records::RestoredItem out{trashed.path, false, {}};
  // Each early exit goes through here and returns a copy of the record with its reason, while
  // restored is still false.
  auto fail = [&](std::string why) {
    out.error = std::move(why);
    return out;
  };
  if (trashed.bin != "trash") return fail("这一项不在回收站里。");
  auto item = resolved(root, trashed.path);
  if (!item) return fail(item.error());
  if (trashed.copy) {
    // The copy goes back only over the text the discard left.
    auto file = open_outside_file_at(item->folder.get(), item->name);
    // A failed open is carried on as an error, so a file that cannot be opened, a record without
    // replaces and a differing version all end in the same refusal.
    auto now = file ? file_version(file->fd.get()) : Expected<std::string>(Error{file.error()});
    if (!now || !trashed.replaces || *now != *trashed.replaces) return fail(kChangedSinceDiscardMessage);
  }
  auto back = restore_from_trash(trashed.entry, item->place(), item->folder.get(), item->name, trashed.copy);
  if (!back) return fail(back.error());
  out.restored = true;
  return out;
}

// The local step and the script are two separate implementations of one command; a change to one
// has to be made in the other by hand.
Status on_target(const process::WorkspaceTarget& target, const std::string& relative_path,
                 Status (*local_step)(const std::string&, const std::string&), std::string_view script) {
  if (const auto* local = std::get_if<process::LocalTarget>(&target))
    return local_step(local->root, relative_path);
  return process::run_python_helper(target, scripts::item_script(script), {relative_path});
}

Expected<process::WorkspaceTarget> target_of(core::AppStore& store, const std::string& project_root,
                                             const std::optional<std::string>& workspace_id) {
  return process::resolve_workspace_target(core::workspace_target_sources(store), workspace_id, project_root);
}

}  // namespace

Status create_target_workspace_file(const process::WorkspaceTarget& target,
                                    const std::string& relative_path) {
  return on_target(target, relative_path, create_local_file, scripts::create_workspace_file_py);
}

Status create_target_workspace_directory(const process::WorkspaceTarget& target,
                                         const std::string& relative_path) {
  return on_target(target, relative_path, create_local_directory, scripts::create_workspace_directory_py);
}

Expected<records::TrashedItem> trash_target_workspace_item(const process::WorkspaceTarget& target,
                                                           const std::string& relative_path) {
  if (const auto* local = std::get_if<process::LocalTarget>(&target))
    return trash_local_item(local->root, relative_path);
  auto value = process::run_workspace_python_helper(
      target, scripts::trash_script(scripts::trash_workspace_item_py), {relative_path});
  if (!value) return Error{value.error()};
  auto item = records::read_json_value<records::TrashedItem>(*value);
  if (!item) return Error{"Failed to decode remote workspace trash response: " + item.error()};
  // The path asked for replaces whatever the script reported, so the record names the item as the
  // caller does, just as the local one does.
  item->path = relative_path;
  return item;
}

Expected<std::vector<records::RestoredItem>> restore_target_trashed_items(
    const process::WorkspaceTarget& target, const std::vector<records::TrashedItem>& items) {
  if (const auto* local = std::get_if<process::LocalTarget>(&target)) {
    std::vector<records::RestoredItem> out;
    // Gives one answer per item, in the order of the list. With three items whose second has
    // another bin, the first and third are still tried and the second comes back with restored
    // false and its reason.
    for (const auto& item : items) out.push_back(restore_local_item(local->root, item));
    return out;
  }
  // The whole list goes over in one run, as compact JSON in the last parameter, with the argument
  // list left empty.
  auto value =
      process::run_workspace_python_helper(target, scripts::trash_script(scripts::restore_workspace_items_py),
                                           {}, records::to_json_compact(items));
  // A failed run fails the whole call, with no answers per item, unlike the local loop.
  if (!value) return Error{value.error()};
  auto restored = records::read_json_value<std::vector<records::RestoredItem>>(*value);
  if (!restored) return Error{"Failed to decode remote workspace restore response: " + restored.error()};
  return restored;
}

Status create_workspace_file(core::AppStore& store, const std::string& project_root,
                             const std::string& relative_path,
                             const std::optional<std::string>& workspace_id) {
  auto target = target_of(store, project_root, workspace_id);
  if (!target) return Error{target.error()};
  return create_target_workspace_file(*target, relative_path);
}

Status create_workspace_directory(core::AppStore& store, const std::string& project_root,
                                  const std::string& relative_path,
                                  const std::optional<std::string>& workspace_id) {
  auto target = target_of(store, project_root, workspace_id);
  if (!target) return Error{target.error()};
  return create_target_workspace_directory(*target, relative_path);
}

Expected<records::TrashedItem> trash_workspace_item(core::AppStore& store, const std::string& project_root,
                                                    const std::string& relative_path,
                                                    const std::optional<std::string>& workspace_id) {
  auto target = target_of(store, project_root, workspace_id);
  if (!target) return Error{target.error()};
  return trash_target_workspace_item(*target, relative_path);
}

Expected<std::vector<records::RestoredItem>> restore_trashed_items(
    core::AppStore& store, const std::string& project_root, const records::TrashedItems& request,
    const std::optional<std::string>& workspace_id) {
  // An error from here concerns finding the workspace, and no item has been touched yet.
  auto target = target_of(store, project_root, workspace_id);
  if (!target) return Error{target.error()};
  return restore_target_trashed_items(*target, request.items);
}

}  // namespace quarrow::workspace
