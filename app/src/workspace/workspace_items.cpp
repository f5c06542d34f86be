#include "workspace/workspace_items.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "core/workspace_sources.hpp"
#include "platform/os_error.hpp"
#include "platform/trash.hpp"
#include "platform/unique_fd.hpp"
#include "workspace/internal/remote_scripts.hpp"
#include "workspace/workspace_paths.hpp"

namespace quarrow::workspace {

namespace {

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Folders made for the user's tree get the usual mode, not a private one.
Status make_folders(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return Error{os_error_text(ec.value())};
  return {};
}

using LocalStep = Status (*)(const ResolvedWorkspacePath&);

Status create_local_file(const ResolvedWorkspacePath& path) {
  if (exists(path.target)) return Error{"File already exists."};
  if (auto made = make_folders(std::filesystem::path(path.target).parent_path()); !made)
    return Error{"Unable to create parent directory: " + made.error()};
  // Exclusive and not through a link: a dangling link cannot place the file elsewhere.
  UniqueFd fd(::open(path.target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (fd.get() < 0) {
    if (errno == EEXIST) return Error{"File already exists."};
    return Error{"Unable to create file: " + os_error_text(errno)};
  }
  return {};
}

Status create_local_directory(const ResolvedWorkspacePath& path) {
  if (exists(path.target)) return Error{"Directory already exists."};
  if (auto made = make_folders(path.target); !made)
    return Error{"Unable to create directory: " + made.error()};
  return {};
}

Status trash_local_item(const ResolvedWorkspacePath& path) {
  if (!exists(path.target)) return Error{"Target does not exist."};
  if (auto moved = move_to_trash(path.target); !moved)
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
