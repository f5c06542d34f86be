/*
 * Lists branches and runs checkout, create, rename, delete and merge through git on a resolved
 * workspace target. The functions taking an AppStore resolve the target with with_git_target and
 * pass it to their `_on_target` counterparts, which check names and run git. A listing on a remote
 * target is done by one Python helper whose JSON is decoded; other targets are listed with
 * for-each-ref, each line going through parse_git_branch_ref_line. Nothing is cached, so each call
 * reads the repository again.
 */
#include "git/git_branches.hpp"

#include <charconv>

#include "git/git_panel.hpp"
#include "git/git_runner.hpp"
#include "git/git_text.hpp"
#include "git/remote_scripts.hpp"

namespace quarrow::git {

namespace {

constexpr const char* kBranchRefused = "Branch name";
// The counts against each upstream come in the same run.
constexpr const char* kLocalBranchFormat =
    "--format=%(refname:short)\t%(upstream:short)\t%(objectname)\t%(committerdate:unix)\t"
    "%(upstream:track,nobracket)";

// Runs one for-each-ref and parses its output line by line. If git cannot be run or fails, the
// list is empty rather than an error, so branches_on_target still answers with what it has.
std::vector<GitBranchListItem> list_refs(const process::WorkspaceTarget& target,
                                         const std::vector<std::string>& args, bool remote,
                                         const std::optional<std::string>& current) {
  std::vector<GitBranchListItem> items;
  const auto out = capture_git_on_target(target, args);
  if (!out) return items;
  std::string_view rest = *out;
  while (!rest.empty()) {
    const std::size_t lf = rest.find('\n');
    // With no line feed left, `lf` is npos and substr takes the rest, so a last line without an
    // ending is still parsed.
    std::string_view line = rest.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto item = parse_git_branch_ref_line(line, remote, target, current))
      items.push_back(std::move(*item));
    // This has to come before remove_prefix, where npos + 1 would wrap to 0 and the loop would
    // read the same line forever.
    if (lf == std::string_view::npos) break;
    rest.remove_prefix(lf + 1);
  }
  return items;
}

// "ahead N, behind M", as for-each-ref's upstream:track,nobracket gives the
// counts rev-list --left-right --count would: nothing when in step, "gone"
// when the upstream is missing (both 0).
void read_track(std::string_view track, GitBranchListItem& item) {
  // "ahead 2, behind 1" splits into "ahead 2" and " behind 1"; trimming drops the leading blank so
  // the prefix test matches, giving ahead 2 and behind 1.
  for (const auto part : split_fields(track, ',')) {
    const std::string word = trim_text(part);
    if (word.rfind("ahead ", 0) == 0) item.ahead = unsigned_or_zero<std::uint64_t>(word.substr(6));
    if (word.rfind("behind ", 0) == 0) item.behind = unsigned_or_zero<std::uint64_t>(word.substr(7));
  }
}

// A new branch name: trimmed, not empty, no option, and a name git accepts.
Expected<std::string> new_branch_name(const process::WorkspaceTarget& target, const std::string& name) {
  // Git checks the trimmed name, and that same text is returned, so callers must use the result
  // and not the name they passed in.
  std::string trimmed = trim_text(name);
  // The option check comes first because the name is about to be an argument of git itself.
  if (auto refused = refuse_git_value(trimmed, kBranchRefused); !refused)
    return std::move(refused).take_error();
  if (auto valid = run_git_on_target(target, {"check-ref-format", "--branch", trimmed}); !valid)
    return std::move(valid).take_error();
  return trimmed;
}

}  // namespace

// Turns one tab-separated line into an item, or nothing if the line is short or names no real
// branch. A local line without a fifth field costs one more git run on `target` to get the counts.
std::optional<GitBranchListItem> parse_git_branch_ref_line(std::string_view line, bool remote,
                                                           const process::WorkspaceTarget& target,
                                                           const std::optional<std::string>& current_branch) {
  const auto fields = split_fields(line, '\t');
  if (fields.size() < 4) return std::nullopt;
  GitBranchListItem item;
  item.name = trim_text(fields[0]);
  // Names ending in "/HEAD", such as "origin/HEAD", are pointers to another branch and are left
  // out. The size test keeps the subtraction from wrapping on names shorter than five characters.
  if (item.name.empty() ||
      (item.name.size() >= 5 && item.name.compare(item.name.size() - 5, 5, "/HEAD") == 0))
    return std::nullopt;
  if (std::string up = trim_text(fields[1]); !up.empty()) item.upstream = std::move(up);
  if (std::string sha = trim_text(fields[2]); !sha.empty()) item.head_sha = std::move(sha);
  item.last_commit = signed_or_zero(fields[3]);
  item.is_remote = remote;
  if (remote) {
    // The part before the first slash is the remote: "origin/feature/x" gives "origin", while the
    // name stays whole. A name without a slash leaves the remote unset.
    if (const std::size_t slash = item.name.find('/'); slash != std::string::npos)
      item.remote = item.name.substr(0, slash);
    // A remote branch has no upstream of its own, and with this cleared no counts are read for it
    // either.
    item.upstream.reset();
  } else if (item.upstream && fields.size() >= 5) {
    read_track(fields[4], item);
  } else if (item.upstream) {
    // Both names come from git itself, not from the page.
    if (auto counts = capture_git_on_target(
            target, {"rev-list", "--left-right", "--count", *item.upstream + "..." + item.name})) {
      // The upstream is on the left of "...", so the first number counts commits only it has.
      // Output of "1 2" therefore means behind 1, ahead 2.
      const auto words = whitespace_words(*counts);
      if (!words.empty()) item.behind = unsigned_or_zero<std::uint64_t>(words[0]);
      if (words.size() > 1) item.ahead = unsigned_or_zero<std::uint64_t>(words[1]);
    }
  }
  // With a detached HEAD git prints no branch name; as empty names were dropped above, no item is
  // marked current.
  item.is_current = !remote && current_branch && *current_branch == item.name;
  return item;
}

// Both ways fill the same response. The helper's failure is an error here, its text scrubbed of
// URL credentials first.
Expected<GitBranchListResponse> branches_on_target(const process::WorkspaceTarget& target) {
  if (std::holds_alternative<process::RemoteTarget>(target)) {
    auto printed =
        process::run_workspace_python_helper(target, scripts::with_git_reads(scripts::git_branches_py), {});
    if (!printed) return Error{scrub_url_credentials(printed.error())};
    auto list = records::read_json_value<GitBranchListResponse>(*printed);
    if (!list) return Error{"Failed to decode remote git branch list: " + list.error()};
    return std::move(*list);
  }
  GitBranchListResponse r;
  // Read before the lists, since the local one needs it to mark the current branch.
  r.current_branch = capture_git_trimmed_on_target(target, {"branch", "--show-current"});
  r.local_branches =
      list_refs(target, {"for-each-ref", "refs/heads", kLocalBranchFormat}, false, r.current_branch);
  // The doubled tab leaves the upstream field empty, so the hash and date stay at indexes 2 and 3
  // where the parser expects them.
  r.remote_branches = list_refs(
      target,
      {"for-each-ref", "refs/remotes", "--format=%(refname:short)\t\t%(objectname)\t%(committerdate:unix)"},
      true, std::nullopt);
  return r;
}

// Switches to an existing name. A failed run is still reported as a failure even if the branch did
// change, but the message then says so.
Status checkout_branch_on_target(const process::WorkspaceTarget& target, const std::string& name) {
  if (auto refused = refuse_git_value(name, kBranchRefused); !refused) return refused;
  // Taken before the checkout so that a failure can be compared with where the work tree stood.
  const auto before = capture_git_trimmed_on_target(target, {"branch", "--show-current"});
  // The trailing "--" keeps a name from being read as a path (git 2.39's
  // checkout takes no --end-of-options before a branch).
  auto switched = run_git_on_target(target, {"checkout", name, "--"});
  if (switched) return switched;
  // A checkout git ended at its deadline may have switched already, with only
  // its post-checkout hook still running: say what happened.
  const auto after = capture_git_trimmed_on_target(target, {"branch", "--show-current"});
  // All three tests matter: going from "main" to "dev" and ending on "dev" adds the note, but a
  // failed checkout of "dev" while already on it keeps git's plain error.
  if (after && *after == name && before != after)
    return Error{switched.error() + " 分支已切换到“" + name + "”；仍在运行的 post-checkout 钩子已被结束。"};
  return switched;
}

Status create_branch_on_target(const process::WorkspaceTarget& target, const std::string& name,
                               const std::optional<std::string>& source_ref, bool checkout_after_create) {
  // An absent or blank source means the current commit.
  const std::string source = source_ref && !trim_text(*source_ref).empty() ? *source_ref : "HEAD";
  // The source is checked before new_branch_name, which has to run git for its own check.
  if (auto refused = refuse_git_value(source, "Source ref"); !refused) return refused;
  auto branch = new_branch_name(target, name);
  if (!branch) return std::move(branch).take_error();
  // One run creates the branch and switches to it. Checkout gets the trailing "--" as above, while
  // `git branch` below takes --end-of-options.
  if (checkout_after_create) return run_git_on_target(target, {"checkout", "-b", *branch, source, "--"});
  return run_git_on_target(target, {"branch", "--end-of-options", *branch, source});
}

Status rename_branch_on_target(const process::WorkspaceTarget& target, const std::string& old_name,
                               const std::string& new_name) {
  // The old name only has to be a non-option value; whether it exists is left to git. The new one
  // goes through the full check for new names.
  if (auto refused = refuse_git_value(old_name, kBranchRefused); !refused) return refused;
  auto branch = new_branch_name(target, new_name);
  if (!branch) return std::move(branch).take_error();
  // With the lower-case -m git refuses a new name that another branch already has, so a rename
  // does not overwrite one.
  return run_git_on_target(target, {"branch", "-m", "--end-of-options", old_name, *branch});
}

Status delete_branch_on_target(const process::WorkspaceTarget& target, const std::string& name, bool force) {
  if (auto refused = refuse_git_value(name, kBranchRefused); !refused) return refused;
  // -d lets git refuse a branch that is not fully merged; -D deletes it regardless, and its
  // commits may then be reachable only through the reflog.
  return run_git_on_target(target, {"branch", force ? "-D" : "-d", "--end-of-options", name});
}

Status merge_branch_on_target(const process::WorkspaceTarget& target, const std::string& source_branch) {
  if (auto refused = refuse_git_value(source_branch, "Source branch"); !refused) return refused;
  // A conflict makes git exit with a failure, which is returned as the error. Nothing here aborts
  // the merge, so its conflicted state stays in the work tree.
  return run_git_on_target(target, {"merge", "--end-of-options", source_branch});
}

Expected<GitBranchListResponse> list_git_branches(core::AppStore& store, const std::string& project_root,
                                                  const std::optional<std::string>& workspace_id) {
  return with_git_target(store, project_root, workspace_id,
                         [](const auto& t) { return branches_on_target(t); });
}

Status checkout_git_branch(core::AppStore& store, const std::string& project_root, const std::string& name,
                           const std::optional<std::string>& workspace_id) {
  // The same check runs again in checkout_branch_on_target; doing it here refuses a bad name
  // before the target is resolved.
  if (auto refused = refuse_git_value(name, kBranchRefused); !refused) return refused;
  return with_git_target(store, project_root, workspace_id,
                         [&](const auto& t) { return checkout_branch_on_target(t, name); });
}

Status create_git_branch(core::AppStore& store, const std::string& project_root, const std::string& name,
                         const std::optional<std::string>& source_ref,
                         const std::optional<bool>& checkout_after_create,
                         const std::optional<std::string>& workspace_id) {
  // Only blank names are refused this early; the other checks need a target to run git on.
  if (trim_text(name).empty()) return Error{"Branch name cannot be empty."};
  return with_git_target(store, project_root, workspace_id, [&](const auto& t) {
    // An absent flag means the branch is created without switching to it.
    return create_branch_on_target(t, name, source_ref, checkout_after_create.value_or(false));
  });
}

Status rename_git_branch(core::AppStore& store, const std::string& project_root, const std::string& old_name,
                         const std::string& new_name, const std::optional<std::string>& workspace_id) {
  if (trim_text(new_name).empty()) return Error{"New branch name cannot be empty."};
  return with_git_target(store, project_root, workspace_id,
                         [&](const auto& t) { return rename_branch_on_target(t, old_name, new_name); });
}

Status delete_git_branch(core::AppStore& store, const std::string& project_root, const std::string& name,
                         const std::optional<bool>& force, const std::optional<std::string>& workspace_id) {
  return with_git_target(store, project_root, workspace_id, [&](const auto& t) {
    // An absent flag means the careful -d, so a forced delete has to be asked for.
    return delete_branch_on_target(t, name, force.value_or(false));
  });
}

Status merge_git_branch(core::AppStore& store, const std::string& project_root,
                        const std::string& source_branch, const std::optional<std::string>& workspace_id) {
  return with_git_target(store, project_root, workspace_id,
                         [&](const auto& t) { return merge_branch_on_target(t, source_branch); });
}

}  // namespace quarrow::git
