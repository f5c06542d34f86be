#include "workspace/workspace_items.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/workspace_sources.hpp"
#include "platform/beneath_root.hpp"
#include "platform/os_error.hpp"
#include "platform/trash.hpp"
#include "workspace/internal/remote_scripts.hpp"
#include "workspace/workspace_paths.hpp"

namespace quarrow::workspace {

namespace {

// An item of any kind, a dangling link too; with `follow`, only one that
// leads somewhere.
bool exists_at(const HeldItem& item, bool follow = false) {
  struct stat st {};
  return ::fstatat(item.folder.get(), item.name.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
}

// A held item, or the command's error: a link found on the way after the
// checks fails as the step would have.
Expected<HeldItem> held(const ResolvedWorkspacePath& path, std::string_view failure) {
  auto item = hold_target(path, false);
  if (!item && item.error() != kOutsideRootMessage) return Error{std::string(failure) + item.error()};
  return item;
}

using LocalStep = Status (*)(const ResolvedWorkspacePath&);

Status create_local_file(const ResolvedWorkspacePath& path) {
  auto item = held(path, "Unable to create file: ");
  if (!item) return std::move(item).take_error();
  if (exists_at(*item)) return Error{"File already exists."};
  // Exclusive and not through a link: a dangling link cannot place the file elsewhere.
  auto made = create_file_at(item->folder.get(), item->name);
  if (!made) {
    if (made.error() == os_error_text(EEXIST)) return Error{"File already exists."};
    return Error{"Unable to create file: " + made.error()};
  }
  return {};
}

Status create_local_directory(const ResolvedWorkspacePath& path) {
  auto item = held(path, "Unable to create directory: ");
  if (!item) return std::move(item).take_error();
  if (exists_at(*item)) return Error{"Directory already exists."};
  if (auto made = make_folder_at(item->folder.get(), item->name); !made) {
    if (made.error() == os_error_text(EEXIST)) return Error{"Directory already exists."};
    return Error{"Unable to create directory: " + made.error()};
  }
  return {};
}

Status trash_local_item(const ResolvedWorkspacePath& path) {
  auto item = held(path, "Failed to move to trash: ");
  if (!item) return std::move(item).take_error();
  if (!exists_at(*item, true)) return Error{"Target does not exist."};
  if (auto moved = move_to_trash_from(held_path(item->folder.get(), item->name), path.target); !moved)
    return Error{"Failed to move to trash: " + moved.error()};
  return {};
}

Status on_target(const process::WorkspaceTarget& target, const std::string& relative_path,
                 LocalStep local_step, std::string_view script) {
  if (const auto* local = std::get_if<process::LocalTarget>(&target)) {
    auto path = resolve_workspace_path(local->root, relative_path);
    if (!path) return Error{path.error()};
    return local_step(*path);
  }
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

Status trash_target_workspace_item(const process::WorkspaceTarget& target, const std::string& relative_path) {
  return on_target(target, relative_path, trash_local_item, scripts::trash_workspace_item_py);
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

Status trash_workspace_item(core::AppStore& store, const std::string& project_root,
                            const std::string& relative_path,
                            const std::optional<std::string>& workspace_id) {
  auto target = target_of(store, project_root, workspace_id);
  if (!target) return Error{target.error()};
  return trash_target_workspace_item(*target, relative_path);
}

}  // namespace quarrow::workspace
