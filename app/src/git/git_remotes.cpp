/*
 * Turns the page's optional text fields into git argument lists and runs them on the resolved
 * target. The builders trim and check the values and put options ahead of the positionals; they
 * touch neither the store nor git, so a refused value is answered before a target is even
 * resolved. The fetch, pull and push entry points each build a list and hand it to one shared
 * runner, and sync does a pull and then a plain push. Cancelling resolves the same target but
 * builds no arguments.
 */
#include "git/git_remotes.hpp"

#include <algorithm>
#include <array>

#include "git/git_panel.hpp"
#include "git/git_runner.hpp"

namespace quarrow::git {

namespace {

// The chosen option lands before "--end-of-options", where git still reads options, so it has to
// equal one of these strings in full. "--rebase=merges", for one, is refused.
constexpr std::array<const char*, 6> kPullOptions = {"--rebase", "--ff-only",   "--no-ff",
                                                     "--squash", "--no-commit", "--no-verify"};

// Trimmed; nothing when absent or blank.
std::optional<std::string> given(const std::optional<std::string>& text) {
  // Blank text counts as absent, so an empty input box leaves the remote or branch to git's own
  // defaults.
  if (!text) return std::nullopt;
  std::string t = trim_text(*text);
  if (t.empty()) return std::nullopt;
  return t;
}

// Splits a comma-separated list, trimming the parts and dropping blank ones: "ann, ,bob," gives
// "ann" and "bob". An absent list gives no entries.
std::vector<std::string> entries(const std::optional<std::string>& list) {
  std::vector<std::string> out;
  std::string_view rest = list ? std::string_view(*list) : std::string_view();
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    if (std::string e = trim_text(rest.substr(0, comma)); !e.empty()) out.push_back(std::move(e));
    // This must leave the loop before the step below: npos + 1 wraps to 0, so nothing would be
    // removed and the loop would never end.
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

// The remote and branch of a pull, push or sync, checked.
Status check_remote_and_branch(const std::optional<std::string>& remote,
                               const std::optional<std::string>& branch) {
  if (remote) {
    if (auto refused = refuse_git_value(*remote, "Remote"); !refused) return refused;
  }
  if (branch) {
    if (auto refused = refuse_git_value(*branch, "Target branch"); !refused) return refused;
    // Git takes the first positional as the repository, so a branch sent alone would be read as a
    // remote's name.
    if (!remote) return Error{"指定目标分支时必须指定远程仓库。"};
  }
  return {};
}

// With no positionals the marker is left out too. Otherwise "pull --no-edit" with origin and main
// becomes "pull --no-edit --end-of-options origin main", and neither name can be read as an
// option.
void append_positionals(std::vector<std::string>& args, std::vector<std::string> positionals) {
  if (positionals.empty()) return;
  args.push_back("--end-of-options");
  for (auto& p : positionals) args.push_back(std::move(p));
}

Status run_resolved(core::AppStore& store, const std::string& project_root,
                    const std::optional<std::string>& workspace_id, const std::vector<std::string>& args) {
  auto target = resolve_git_target(store, project_root, workspace_id);
  if (!target) return std::move(target).take_error();
  return run_git_on_target(*target, args);
}

}  // namespace

Expected<std::vector<std::string>> fetch_arguments(const std::optional<std::string>& remote_text) {
  const auto remote = given(remote_text);
  // Git's "--all" takes no repository argument, so it serves just the case without a remote.
  // "--prune" drops remote-tracking branches that are gone from the remote.
  if (!remote) return std::vector<std::string>{"fetch", "--all", "--prune"};
  if (auto refused = refuse_git_value(*remote, "Remote"); !refused) return std::move(refused).take_error();
  return std::vector<std::string>{"fetch", "--prune", "--end-of-options", *remote};
}

Expected<std::vector<std::string>> pull_arguments(const std::optional<std::string>& remote_text,
                                                  const std::optional<std::string>& branch_text,
                                                  const std::optional<std::string>& option_text) {
  const auto remote = given(remote_text);
  const auto branch = given(branch_text);
  const auto option = given(option_text);
  // The check sees the trimmed values, so " -x" is refused as "-x" and cannot slip by on its
  // leading space.
  if (auto checked = check_remote_and_branch(remote, branch); !checked)
    return std::move(checked).take_error();
  std::vector<std::string> args = {"pull"};
  if (option) {
    if (std::find(kPullOptions.begin(), kPullOptions.end(), *option) == kPullOptions.end())
      return Error{
          "Pull option must be one of --rebase, --ff-only, --no-ff, --squash, --no-commit, --no-verify."};
    args.push_back(*option);
  }
  // Accepts git's generated merge message; an editor opened for it would hold up the run.
  args.push_back("--no-edit");
  std::vector<std::string> positionals;
  if (remote) positionals.push_back(*remote);
  if (branch) positionals.push_back(*branch);
  append_positionals(args, std::move(positionals));
  return args;
}

Expected<std::vector<std::string>> push_arguments(const PushRequest& r) {
  const auto remote = given(r.remote);
  const auto branch = given(r.target_branch);
  if (auto checked = check_remote_and_branch(remote, branch); !checked)
    return std::move(checked).take_error();
  std::vector<std::string> args = {"push"};
  if (r.force_with_lease) args.push_back("--force-with-lease");
  if (r.no_verify) args.push_back("--no-verify");
  if (r.push_tags) args.push_back("--tags");
  std::vector<std::string> positionals;
  if (remote) positionals.push_back(*remote);
  if (branch) {
    if (r.push_to_gerrit) {
      // Gerrit reads push options after a "%" in the refspec, parted by commas. Branch main, topic
      // t1, reviewers "a,b" and cc "c" give "HEAD:refs/for/main%topic=t1,r=a,r=b,cc=c"; with no
      // options the "%" is left out as well.
      std::vector<std::string> options;
      if (const auto topic = given(r.topic)) options.push_back("topic=" + *topic);
      for (const auto& e : entries(r.reviewers)) options.push_back("r=" + e);
      for (const auto& e : entries(r.cc)) options.push_back("cc=" + e);
      std::string refspec = "HEAD:refs/for/" + *branch;
      for (std::size_t i = 0; i < options.size(); ++i) refspec += (i == 0 ? "%" : ",") + options[i];
      positionals.push_back(std::move(refspec));
    } else {
      // Pushes the checked-out commit to the named branch, whatever the local branch is called.
      positionals.push_back("HEAD:" + *branch);
    }
  }
  append_positionals(args, std::move(positionals));
  return args;
}

// The result of the cancel call is dropped, so success means that the target was resolved, not
// that a run was stopped.
Status cancel_git_network(core::AppStore& store, const std::string& project_root,
                          const std::optional<std::string>& workspace_id) {
  auto target = resolve_git_target(store, project_root, workspace_id);
  if (!target) return std::move(target).take_error();
  (void)cancel_network_git(*target);
  return {};
}

Status fetch_git(core::AppStore& store, const std::string& project_root,
                 const std::optional<std::string>& remote, const std::optional<std::string>& workspace_id) {
  auto args = fetch_arguments(remote);
  if (!args) return std::move(args).take_error();
  return run_resolved(store, project_root, workspace_id, *args);
}

Status pull_git(core::AppStore& store, const std::string& project_root,
                const std::optional<std::string>& remote, const std::optional<std::string>& target_branch,
                const std::optional<std::string>& pull_option,
                const std::optional<std::string>& workspace_id) {
  auto args = pull_arguments(remote, target_branch, pull_option);
  if (!args) return std::move(args).take_error();
  return run_resolved(store, project_root, workspace_id, *args);
}

// A failed pull, including one that stops on a merge conflict, returns before the push. The push
// sets no flags, so it never forces. If the push fails, what was pulled stays in place.
Status sync_git(core::AppStore& store, const std::string& project_root,
                const std::optional<std::string>& remote, const std::optional<std::string>& target_branch,
                const std::optional<std::string>& workspace_id) {
  if (auto pulled = pull_git(store, project_root, remote, target_branch, std::nullopt, workspace_id); !pulled)
    return pulled;
  PushRequest push;
  push.remote = remote;
  push.target_branch = target_branch;
  auto args = push_arguments(push);
  if (!args) return std::move(args).take_error();
  return run_resolved(store, project_root, workspace_id, *args);
}

Status push_git(core::AppStore& store, const std::string& project_root,
                const std::optional<std::string>& remote, const std::optional<std::string>& target_branch,
                const std::optional<bool>& push_tags, const std::optional<bool>& no_verify,
                const std::optional<bool>& force_with_lease, const std::optional<bool>& push_to_gerrit,
                const std::optional<std::string>& topic, const std::optional<std::string>& reviewers,
                const std::optional<std::string>& cc, const std::optional<std::string>& workspace_id) {
  // The values fill PushRequest by position. The four flags are all bool, so reordering them here
  // or in the struct would still compile and swap their meanings.
  auto args = push_arguments({remote, target_branch, push_tags.value_or(false), no_verify.value_or(false),
                              force_with_lease.value_or(false), push_to_gerrit.value_or(false), topic,
                              reviewers, cc});
  if (!args) return std::move(args).take_error();
  return run_resolved(store, project_root, workspace_id, *args);
}

}  // namespace quarrow::git
