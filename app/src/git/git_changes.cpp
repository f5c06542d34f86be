#include "git/git_changes.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include "git/git_panel.hpp"
#include "git/git_runner.hpp"
#include "git/git_text.hpp"
#include "git/remote_scripts.hpp"
#include "platform/beneath_root.hpp"
#include "platform/nul_text.hpp"
#include "platform/os_error.hpp"
#include "platform/path_text.hpp"
#include "platform/trash.hpp"
#include "process/utf8_text.hpp"
#include "records/case_mapping.hpp"
#include "workspace/workspace_paths.hpp"

namespace quarrow::git {

namespace {

// The item a discard acts on in a local work tree, held by its parent folder
// beneath the root: a folder swapped for a link after the check cannot take
// the discard elsewhere. The item itself is not followed.
struct DiscardedItem {
  workspace::HeldItem held;
  std::string place;  // where the trash records it came from
};

Expected<DiscardedItem> discarded_item(const std::string& root, const std::string& path) {
  auto canonical_root = workspace::canonical_path(root);
  if (!canonical_root) return Error{canonical_root.error()};
  // The panel lists an untracked folder with a trailing "/".
  std::string_view named = path;
  while (named.size() > 1 && named.back() == '/') named.remove_suffix(1);
  std::string place = *canonical_root + "/" + std::string(named);
  auto held = workspace::hold_item(*canonical_root, place);
  if (!held) return Error{workspace::kOutsideRootMessage};
  return DiscardedItem{std::move(*held), std::move(place)};
}

bool item_exists(const DiscardedItem& item) {
  struct stat st {};
  return ::fstatat(item.held.folder.get(), item.held.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string reached(const DiscardedItem& item) { return held_path(item.held.folder.get(), item.held.name); }

// An untracked item goes to the trash whole: a link as a link, a folder with
// its contents.
Status remove_untracked(const std::string& root, const std::string& path,
                        const std::string& checkout_failure) {
  auto item = discarded_item(root, path);
  if (!item) return Error{item.error()};
  if (!item_exists(*item)) return Error{checkout_failure};
  if (auto moved = move_to_trash_from(reached(*item), item->place); !moved)
    return Error{"Failed to move to trash: " + moved.error()};
  return {};
}

// The work tree's text of a tracked path is kept in the trash before git
// rewrites it; a path git does not track is left to the untracked step.
Status keep_tracked_text(const process::LocalTarget& local, const std::string& path) {
  auto tracked = run_git_output(local, {"ls-files", "-z", "--", literal_pathspec(path)});
  if (!tracked) return std::move(tracked).take_error();
  if (!tracked->success || tracked->stdout_text.empty()) return {};
  auto item = discarded_item(local.root, path);
  if (!item) return Error{item.error()};
  if (!item_exists(*item)) return {};  // deleted in the work tree: nothing to keep
  if (auto kept = copy_to_trash_from(reached(*item), item->place); !kept)
    return Error{"Failed to move to trash: " + kept.error()};
  return {};
}

}  // namespace

bool reset_needs_rm_cached(std::string_view stderr_text) {
  const std::string text = records::to_unicode_case(stderr_text, records::UnicodeCase::Lower);
  return text.find("unknown revision") != std::string::npos ||
         text.find("ambiguous argument 'head'") != std::string::npos;
}

Status stage_file_on_target(const process::WorkspaceTarget& target, const std::string& path) {
  return run_git_on_target(target, {"add", "--", literal_pathspec(path)});
}

Status unstage_file_on_target(const process::WorkspaceTarget& target, const std::string& path) {
  auto ran = run_git_output(target, {"reset", "HEAD", "--", literal_pathspec(path)});
  if (!ran) return std::move(ran).take_error();
  if (ran->success) return {};
  if (reset_needs_rm_cached(ran->stderr_text))
    return run_git_on_target(target, {"rm", "--cached", "--", literal_pathspec(path)});
  return Error{scrub_url_credentials(process::command_failure_text(*ran, "Failed to unstage file."))};
}

Status discard_file_on_target(const process::WorkspaceTarget& target, const std::string& path) {
  const auto* local = std::get_if<process::LocalTarget>(&target);
  if (local) {
    if (auto kept = keep_tracked_text(*local, path); !kept) return kept;
  } else if (auto kept =
                 process::run_python_helper(target, std::string(scripts::git_discard_py), {path, "keep"});
             !kept) {
    return kept;
  }
  auto ran = run_git_output(target, {"checkout", "--", literal_pathspec(path)});
  if (!ran) return std::move(ran).take_error();
  if (ran->success) return {};
  const std::string failure = process::command_failure_text(*ran, "Failed to discard file changes.");
  const std::string err = records::to_unicode_case(ran->stderr_text, records::UnicodeCase::Lower);
  if (err.find("pathspec") == std::string::npos && err.find("did not match any file") == std::string::npos)
    return Error{failure};
  if (local) return remove_untracked(local->root, path, failure);
  return process::run_python_helper(target, std::string(scripts::git_discard_py), {path});
}

Expected<GitCommitResponse> commit_on_target(const process::WorkspaceTarget& target,
                                             const std::string& message, bool stage_all) {
  const std::string text = trim_text(message);
  if (text.empty()) return Error{"Commit message cannot be empty."};
  if (stage_all) {
    if (auto added = run_git_on_target(target, {"add", "-A"}); !added) return std::move(added).take_error();
  }
  if (auto committed = run_git_on_target(target, {"commit", "-m", text}); !committed)
    return std::move(committed).take_error();
  return GitCommitResponse{capture_git_trimmed_on_target(target, {"rev-parse", "HEAD"})};
}

Status stage_git_file(core::AppStore& store, const std::string& project_root, const std::string& path,
                      const std::optional<std::string>& workspace_id) {
  return with_git_target(store, project_root, workspace_id,
                         [&](const auto& t) { return stage_file_on_target(t, path_from_page(path)); });
}

Status unstage_git_file(core::AppStore& store, const std::string& project_root, const std::string& path,
                        const std::optional<std::string>& workspace_id) {
  return with_git_target(store, project_root, workspace_id,
                         [&](const auto& t) { return unstage_file_on_target(t, path_from_page(path)); });
}

Status discard_git_file(core::AppStore& store, const std::string& project_root, const std::string& path,
                        const std::optional<std::string>& workspace_id) {
  return with_git_target(store, project_root, workspace_id,
                         [&](const auto& t) { return discard_file_on_target(t, path_from_page(path)); });
}

Expected<GitCommitResponse> commit_git_changes(core::AppStore& store, const std::string& project_root,
                                               const std::string& message,
                                               const std::optional<bool>& stage_all,
                                               const std::optional<std::string>& workspace_id) {
  if (trim_text(message).empty()) return Error{"Commit message cannot be empty."};
  if (holds_nul(message)) return Error{"Commit message must not contain NUL characters."};
  return with_git_target(store, project_root, workspace_id, [&](const auto& t) {
    return commit_on_target(t, message, stage_all.value_or(false));
  });
}

}  // namespace quarrow::git
