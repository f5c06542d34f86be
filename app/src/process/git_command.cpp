#include "process/git_command.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>
#include <string_view>

#include "process/no_hooks_folder.hpp"
#include "process/ssh_command.hpp"
#include "process/target_cancel.hpp"

namespace quarrow::process {

namespace {

// What a network action's ssh gets, as Quarrow's own ssh does: a host that
// accepts and then says nothing fails it within the connect timeout.
std::string ssh_limit_options() {
  return " -o ConnectTimeout=" + std::to_string(kSshConnectTimeoutSeconds) +
         " -o ServerAliveInterval=" + std::to_string(kSshAliveIntervalSeconds) +
         " -o ServerAliveCountMax=" + std::to_string(kSshAliveCountMax);
}

// An ssh command line takes the limits as more options; any other program
// named there is the user's own, and is left as it is.
bool names_ssh(std::string_view command) {
  const auto start = command.find_first_not_of(" \t");
  if (start == std::string_view::npos) return false;
  command.remove_prefix(start);
  const std::string_view word = command.substr(0, command.find_first_of(" \t"));
  const auto slash = word.rfind('/');
  return (slash == std::string_view::npos ? word : word.substr(slash + 1)) == "ssh";
}

// The user's own ssh command for git (the environment's, else git's config
// core.sshCommand), with the limits added; nothing when it is no ssh or git
// is told to use GIT_SSH, which takes no options.
std::optional<std::string> limited_git_ssh(const LocalTarget& target) {
  if (const char* own = std::getenv("GIT_SSH_COMMAND"); own && *own)
    return names_ssh(own) ? std::optional<std::string>(std::string(own) + ssh_limit_options()) : std::nullopt;
  if (const char* own = std::getenv("GIT_SSH"); own && *own) return std::nullopt;
  LaunchSpec config;
  config.program = "git";
  config.args = {"config", "--get", "core.sshCommand"};
  config.cwd = target.root;
  apply_child_environment(config);
  config.detach_terminal = true;
  auto ran = run_to_completion(std::move(config), RunBounds(Deadline{kGitDeadline}, OutputCap{1 << 16}));
  std::string configured = ran && ran->exit_code == 0 ? ran->stdout_bytes : std::string();
  while (!configured.empty() && (configured.back() == '\n' || configured.back() == '\r'))
    configured.pop_back();
  if (configured.empty()) return "ssh" + ssh_limit_options();
  return names_ssh(configured) ? std::optional<std::string>(configured + ssh_limit_options()) : std::nullopt;
}

// Where the subcommand stands in `args`; args.size() when there is none.
std::size_t subcommand_at(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-c" || a == "-C") {
      ++i;
      continue;
    }
    if (!a.empty() && a.front() == '-') continue;
    return i;
  }
  return args.size();
}

// Whether a word from `from` on is one of `words`; a long option also with its "=value".
bool any_of_words(const std::vector<std::string>& args, std::size_t from,
                  std::initializer_list<std::string_view> words) {
  for (std::size_t i = from; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    for (std::string_view w : words)
      if (arg == w ||
          (w.starts_with("--") && arg.starts_with(w) && arg.size() > w.size() && arg[w.size()] == '='))
        return true;
  }
  return false;
}

}  // namespace

std::string git_subcommand(const std::vector<std::string>& args) {
  const std::size_t at = subcommand_at(args);
  return at < args.size() ? args[at] : std::string();
}

bool is_read_only_git(const std::vector<std::string>& args) {
  constexpr std::array<std::string_view, 24> kReaders = {
      "status",    "diff",       "log",        "show",         "rev-parse",        "rev-list",
      "ls-files",  "ls-tree",    "cat-file",   "for-each-ref", "check-ref-format", "merge-base",
      "describe",  "blame",      "grep",       "show-ref",     "ls-remote",        "name-rev",
      "diff-tree", "diff-index", "diff-files", "check-ignore", "shortlog",         "version"};
  const std::size_t i = subcommand_at(args);
  if (i == args.size()) return true;
  const std::string& sub = args[i];
  if (std::find(kReaders.begin(), kReaders.end(), sub) != kReaders.end()) return true;
  // Listings of commands that also write.
  if (sub == "branch")
    return any_of_words(args, i + 1,
                        {"--show-current", "--list", "-l", "--format", "-a", "--all", "-r", "--remotes", "-v",
                         "-vv", "--contains", "--merged", "--no-merged"});
  if (sub == "remote") return i + 1 == args.size() || any_of_words(args, i + 1, {"-v", "get-url", "show"});
  if (sub == "config")
    return any_of_words(args, i + 1, {"--get", "--get-all", "--get-regexp", "--list", "-l"});
  if (sub == "stash" || sub == "worktree" || sub == "tag")
    return any_of_words(args, i + 1, {"list", "show", "-l", "--list"});
  return false;
}

bool is_git_action(const std::vector<std::string>& args) {
  constexpr std::array<std::string_view, 18> kActions = {
      "add", "am",   "apply", "checkout", "cherry-pick", "clone",   "commit", "fetch", "merge",
      "mv",  "pull", "push",  "rebase",   "reset",       "restore", "revert", "rm",    "stash"};
  const std::string sub = git_subcommand(args);
  if (sub == "switch" || sub == "clean" || sub == "submodule" || sub == "worktree") return true;
  return std::find(kActions.begin(), kActions.end(), sub) != kActions.end();
}

bool git_subcommand_diffs(std::string_view subcommand) {
  return std::find(std::begin(kGitDiffing), std::end(kGitDiffing), subcommand) != std::end(kGitDiffing);
}

bool git_read_reads_work_tree(const std::vector<std::string>& args) {
  const std::size_t at = subcommand_at(args);
  if (at >= args.size()) return false;
  const std::string& sub = args[at];
  if (sub == "status" || sub == "diff-files") return true;
  if (sub != "diff" && sub != "diff-index") return false;
  // `diff --cached` and a diff of two revisions read stored objects only.
  return std::none_of(args.begin() + static_cast<std::ptrdiff_t>(at) + 1, args.end(),
                      [](const std::string& a) { return a == "--cached" || a == "--staged"; });
}

std::vector<std::string> read_only_git_args(const std::vector<std::string>& args, std::string_view hooks_path,
                                            const std::vector<std::string>& filter_drivers) {
  std::vector<std::string> out = {"-c", "core.hooksPath=" + std::string(hooks_path)};
  for (std::string_view config : kGitReadConfig) out.insert(out.end(), {"-c", std::string(config)});
  for (const std::string& driver : filter_drivers)
    for (const char* command : {"clean", "smudge", "process"})
      out.insert(out.end(), {"-c", "filter." + driver + "." + command + "="});
  out.insert(out.end(), std::begin(kGitReadGlobalOptions), std::end(kGitReadGlobalOptions));
  const std::size_t at = subcommand_at(args);
  out.insert(out.end(), args.begin(),
             args.begin() + static_cast<std::ptrdiff_t>(std::min(at + 1, args.size())));
  if (at < args.size() && git_subcommand_diffs(args[at]))
    out.insert(out.end(), std::begin(kGitReadDiffOptions), std::end(kGitReadDiffOptions));
  if (at < args.size() && args[at] == "status")
    out.insert(out.end(), std::begin(kGitReadStatusOptions), std::end(kGitReadStatusOptions));
  if (at < args.size()) out.insert(out.end(), args.begin() + static_cast<std::ptrdiff_t>(at) + 1, args.end());
  return out;
}

std::vector<std::string> repository_filter_drivers(std::string_view listing) {
  // "scope\0name\0" pairs, as `git config --show-scope --name-only -z` writes them.
  std::vector<std::string> drivers;
  std::vector<std::string_view> fields;
  for (std::size_t start = 0; start < listing.size();) {
    const std::size_t end = listing.find('\0', start);
    fields.push_back(
        listing.substr(start, end == std::string_view::npos ? listing.size() - start : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
    if (fields[i] != "local" && fields[i] != "worktree") continue;
    std::string_view name = fields[i + 1];
    if (name.substr(0, 7) != "filter.") continue;
    name.remove_prefix(7);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) continue;
    std::string driver(name.substr(0, dot));
    if (std::find(drivers.begin(), drivers.end(), driver) == drivers.end())
      drivers.push_back(std::move(driver));
  }
  return drivers;
}

Expected<LaunchSpec> git_command_on_target(const WorkspaceTarget& target,
                                           const std::vector<std::string>& args, const RunBounds& bounds) {
  const std::string program = "git";
  std::vector<std::string> run_args = args;
  if (!is_git_action(args)) {
    std::vector<std::string> drivers;
    if (git_read_reads_work_tree(args)) {
      // Which filters the repository's own config defines: reading the config runs nothing.
      auto listing = build_target_command(
          target, program, {"config", "--show-scope", "--name-only", "-z", "--get-regexp", "^filter\\."});
      // No command for the host (its environment not had, the page's stop): the read has none either.
      if (!listing) return std::move(listing).take_error();
      {
        listing->stdin_mode = Stdio::Null;
        listing->detach_terminal = true;
        // The page's stop of a host's calls ends it, as it ends the read it is for.
        CancellableRun held(target, run_kinds(target), bounds.cancel());
        const RunBounds listing_bounds(Deadline{bounds.limit()}, OutputCap{kGitOutputCap}, held.token());
        auto ran = run_to_completion(std::move(*listing), listing_bounds);
        if (!ran) return std::move(ran).take_error();
        if (ran->cancelled && held.cancelled_as(RunKind::remote_call)) return Error{kRemoteCallCancelled};
        if (auto why = bound_failure_text("git", listing_bounds, *ran)) return Error{*why};
        if (auto why = ssh_failure(target, ran->exit_code, ran->stderr_bytes)) return Error{*why};
        // Status 1: no filter at all.
        if (ran->exit_code == 0) drivers = repository_filter_drivers(ran->stdout_bytes);
      }
    }
    if (std::holds_alternative<LocalTarget>(target)) {
      auto hooks = no_hooks_folder();
      if (!hooks) return std::move(hooks).take_error();
      run_args = read_only_git_args(args, *hooks, drivers);
    } else {
      run_args = read_only_git_args(args, kHostNoHooksPath, drivers);
    }
  }
  auto spec =
      build_target_command(target, program, run_args,
                           is_read_only_git(args) ? HostRun::ends_with_connection : HostRun::finishes_writes);
  if (!spec) return std::move(spec).take_error();
  spec->env["GIT_TERMINAL_PROMPT"] = "0";
  spec->env["GIT_OPTIONAL_LOCKS"] = "0";
  // A fetch, pull or push ends with the program, as the user's cancel ends it.
  spec->finishes_after_owner = !is_read_only_git(args) && !is_network_git(args);
  // Into a pipe git's log and rev-list write each commit with its own system
  // call unless told otherwise; nothing here reads git's output as a dialogue.
  spec->env["GIT_FLUSH"] = "0";
  spec->env["GIT_PAGER"] = "cat";
  if (const auto* local = std::get_if<LocalTarget>(&target); local && is_network_git(args))
    if (auto ssh = limited_git_ssh(*local)) spec->env["GIT_SSH_COMMAND"] = *ssh;
  spec->stdin_mode = Stdio::Null;
  spec->detach_terminal = true;
  return spec;
}

bool is_network_git(const std::vector<std::string>& args) {
  constexpr std::array<std::string_view, 5> kNetwork = {"fetch", "pull", "push", "clone", "ls-remote"};
  const std::size_t at = subcommand_at(args);
  if (at >= args.size()) return false;
  if (args[at] == "remote")
    return at + 1 < args.size() && (args[at + 1] == "update" || args[at + 1] == "prune");
  return std::find(kNetwork.begin(), kNetwork.end(), args[at]) != kNetwork.end();
}

RunBounds git_run_bounds(const std::vector<std::string>& args, std::stop_token cancel) {
  if (is_network_git(args))
    return RunBounds(IdleLimit{kGitNetworkIdle}, OutputCap{kGitOutputCap}, std::move(cancel));
  return RunBounds(Deadline{kGitDeadline}, OutputCap{kGitOutputCap}, std::move(cancel));
}

}  // namespace quarrow::process
