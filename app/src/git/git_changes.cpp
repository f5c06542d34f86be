/*
 * Stages, unstages, discards and commits changes on a workspace target. The functions taking an
 * AppStore resolve the target and call their `_on_target` counterparts, which run git directly;
 * only a discard on a remote target goes through a Python helper instead. Discarding is the
 * careful part: what would be lost goes to the trash, and the returned records tell the page what
 * was put there. Paths reach git as literal pathspecs after "--", so neither a leading dash nor a
 * wildcard changes which files are meant.
 */
#include "git/git_changes.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include "git/git_panel.hpp"
#include "git/git_runner.hpp"
#include "git/git_text.hpp"
#include "git/remote_scripts.hpp"
#include "platform/beneath_root.hpp"
#include "platform/content_hash.hpp"
#include "platform/nul_text.hpp"
#include "platform/os_error.hpp"
#include "platform/outside_file.hpp"
#include "platform/path_text.hpp"
#include "platform/trash.hpp"
#include "process/helper_scripts.hpp"
#include "process/utf8_text.hpp"
#include "records/case_mapping.hpp"
#include "workspace/workspace_paths.hpp"

namespace quarrow::git {

namespace {

// A discard does not act on a name git tracks as if it were untracked.
constexpr const char* kTrackedNotRemoved = "git 仍在跟踪这一项，没有把它当作未跟踪的项目移到回收站。";

bool item_exists(const workspace::WorkspaceItem& item) { return workspace::item_status(item).has_value(); }

// Builds the path from the folder held since the item was resolved, not by walking from the root
// again.
std::string reached(const workspace::WorkspaceItem& item) { return held_path(item.folder.get(), item.name); }

// `copy` is true when the original stayed in place and false when it was moved. The `git::` prefix
// is needed because the parameter hides the function of the same name.
records::TrashedItem trashed(const std::string& page_path, const TrashEntry& entry, bool copy) {
  return records::TrashedItem{
      page_path, git::page_path(entry.path), git::page_path(entry.name), "trash", copy, {}};
}

// A local discard: the work tree's text of a tracked path is kept in the
// trash before git rewrites it; an item git does not track goes to the trash
// whole (a link as a link, a folder with its contents). The item is the one
// the panel lists, resolved once and acted on through its held folder.
Expected<std::vector<records::TrashedItem>> discard_local(const process::LocalTarget& local,
                                                          const std::string& page_path) {
  auto item = workspace::resolve_workspace_path(local.root, page_path);
  if (!item) return Error{item.error()};
  // Git is asked about the item the path resolved to, as its work tree names it.
  const std::string path = item->relative() + (item->names_folder ? "/" : "");
  auto tracked = run_git_output(local, {"ls-files", "-z", "--", literal_pathspec(path)});
  if (!tracked) return std::move(tracked).take_error();
  // ls-files succeeds with empty output for an untracked path, so the text decides. For a folder,
  // one tracked file inside is enough to count as tracked.
  const bool is_tracked = tracked->success && !tracked->stdout_text.empty();
  std::vector<records::TrashedItem> removed;
  // A tracked file already deleted from the work tree has nothing to keep; the checkout below then
  // simply restores it.
  if (is_tracked && item_exists(*item)) {
    auto kept = copy_to_trash_from(reached(*item), item->place());
    // Returning here leaves the work tree as it was, since git has not yet rewritten anything.
    if (!kept) return Error{"Failed to move to trash: " + kept.error()};
    removed.push_back(trashed(page_path, *kept, true));
  }
  // Checkout with only a path takes the content from the index, so changes already staged survive
  // the discard.
  auto ran = run_git_output(local, {"checkout", "--", literal_pathspec(path)});
  if (!ran) return std::move(ran).take_error();
  if (ran->success) {
    // The copy may come back over what the discard left, and only over that.
    if (!removed.empty())
      if (auto file = open_outside_file_at(item->folder.get(), item->name))
        if (auto version = file_version(file->fd.get())) removed.back().replaces = std::move(*version);
    return removed;
  }
  const std::string failure = process::command_failure_text(*ran, "Failed to discard file changes.");
  const std::string err = records::to_unicode_case(ran->stderr_text, records::UnicodeCase::Lower);
  // Only git's complaint that the path matches nothing it knows leads on to the trash; other
  // failures, such as a locked index, end here with the item untouched.
  if (err.find("pathspec") == std::string::npos && err.find("did not match any file") == std::string::npos)
    return Error{failure};
  if (is_tracked) return Error{kTrackedNotRemoved};
  // Nothing on disk and nothing in git means there is nothing to discard, so git's own message is
  // returned.
  if (!item_exists(*item)) return Error{failure};
  auto moved = move_to_trash_from(reached(*item), item->place());
  if (!moved) return Error{"Failed to move to trash: " + moved.error()};
  return std::vector<records::TrashedItem>{trashed(page_path, *moved, false)};
}

}  // namespace

// Recognizes the reset failure of a repository without commits, where HEAD names nothing yet. The
// text is lowered first, which is why the second phrase has 'head' in small letters.
bool reset_needs_rm_cached(std::string_view stderr_text) {
  const std::string text = records::to_unicode_case(stderr_text, records::UnicodeCase::Lower);
  return text.find("unknown revision") != std::string::npos ||
         text.find("ambiguous argument 'head'") != std::string::npos;
}

Status stage_file_on_target(const process::WorkspaceTarget& target, const std::string& path) {
  // Adding a tracked path that was deleted stages its deletion.
  return run_git_on_target(target, {"add", "--", literal_pathspec(path)});
}

// Resets the path's index entry to HEAD. Before the first commit there is no HEAD to reset to, so
// the entry is taken out of the index instead; --cached keeps the file itself.
Status unstage_file_on_target(const process::WorkspaceTarget& target, const std::string& path) {
  auto ran = run_git_output(target, {"reset", "HEAD", "--", literal_pathspec(path)});
  if (!ran) return std::move(ran).take_error();
  if (ran->success) return {};
  if (reset_needs_rm_cached(ran->stderr_text))
    return run_git_on_target(target, {"rm", "--cached", "--", literal_pathspec(path)});
  return Error{scrub_url_credentials(process::command_failure_text(*ran, "Failed to unstage file."))};
}

Expected<std::vector<records::TrashedItem>> discard_file_on_target(const process::WorkspaceTarget& target,
                                                                   const std::string& page_path) {
  // Checked before the branch, so local and remote targets refuse the same paths.
  if (holds_nul(page_path)) return Error{kNulInPathMessage};
  if (const auto* local = std::get_if<process::LocalTarget>(&target)) return discard_local(*local, page_path);
  // On an SSH host one helper does it all, as the local steps do.
  const std::string script = scripts::with_git_reads(std::string(process::scripts::host_trash_py) + "\n" +
                                                     std::string(scripts::git_discard_py));
  auto value = process::run_workspace_python_helper(target, script, {page_path});
  if (!value) return Error{value.error()};
  auto removed = records::read_json_value<std::vector<records::TrashedItem>>(*value);
  if (!removed) return Error{"Failed to decode remote discard response: " + removed.error()};
  // The records carry the path as the page sent it, as the local discard's do, whatever spelling
  // the helper answered.
  for (auto& item : *removed) item.path = page_path;
  return removed;
}

Expected<GitCommitResponse> commit_on_target(const process::WorkspaceTarget& target,
                                             const std::string& message, bool stage_all) {
  const std::string text = trim_text(message);
  if (text.empty()) return Error{"Commit message cannot be empty."};
  if (stage_all) {
    // If the commit then fails, what was staged here remains staged.
    if (auto added = run_git_on_target(target, {"add", "-A"}); !added) return std::move(added).take_error();
  }
  // Empty in a repository without commits. A first commit that was made but ended in its hook then
  // still shows as a change, since no value differs from a hash.
  const auto before = capture_git_trimmed_on_target(target, {"rev-parse", "HEAD"});
  if (auto committed = run_git_on_target(target, {"commit", "-m", text}); !committed) {
    // A commit git ended at its deadline may be made already, with only its
    // post-commit hook still running: say what happened.
    const auto after = capture_git_trimmed_on_target(target, {"rev-parse", "HEAD"});
    if (after && before != after)
      return Error{committed.error() + " 提交已完成（" + *after +
                   "）；仍在运行的 post-commit 钩子已被结束。"};
    return std::move(committed).take_error();
  }
  // The commit exists by now, so a hash that cannot be read is not turned into an error.
  return GitCommitResponse{capture_git_trimmed_on_target(target, {"rev-parse", "HEAD"})};
}

Status stage_git_file(core::AppStore& store, const std::string& project_root, const std::string& path,
                      const std::optional<std::string>& workspace_id) {
  // The page's path is converted here, before it reaches git.
  return with_git_target(store, project_root, workspace_id,
                         [&](const auto& t) { return stage_file_on_target(t, path_from_page(path)); });
}

Status unstage_git_file(core::AppStore& store, const std::string& project_root, const std::string& path,
                        const std::optional<std::string>& workspace_id) {
  return with_git_target(store, project_root, workspace_id,
                         [&](const auto& t) { return unstage_file_on_target(t, path_from_page(path)); });
}

Expected<std::vector<records::TrashedItem>> discard_git_file(core::AppStore& store,
                                                             const std::string& project_root,
                                                             const std::string& path,
                                                             const std::optional<std::string>& workspace_id) {
  // The path goes on unconverted, because the discard resolves it itself and repeats it in its
  // records.
  return with_git_target(store, project_root, workspace_id,
                         [&](const auto& t) { return discard_file_on_target(t, path); });
}

Expected<GitCommitResponse> commit_git_changes(core::AppStore& store, const std::string& project_root,
                                               const std::string& message,
                                               const std::optional<bool>& stage_all,
                                               const std::optional<std::string>& workspace_id) {
  if (trim_text(message).empty()) return Error{"Commit message cannot be empty."};
  // Program arguments end at the first NUL, so such a message could not reach git whole.
  if (holds_nul(message)) return Error{"Commit message must not contain NUL characters."};
  return with_git_target(store, project_root, workspace_id, [&](const auto& t) {
    return commit_on_target(t, message, stage_all.value_or(false));
  });
}

}  // namespace quarrow::git
