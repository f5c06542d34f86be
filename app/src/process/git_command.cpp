#include "process/git_command.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace quarrow::process {

Expected<LaunchSpec> git_command_on_target(const WorkspaceTarget& target,
                                           const std::vector<std::string>& args) {
  const std::string program = "git";
  auto spec = build_target_command(target, program, args);
  if (!spec) return std::move(spec).take_error();
  spec->env["GIT_TERMINAL_PROMPT"] = "0";
  spec->env["GIT_OPTIONAL_LOCKS"] = "0";
  spec->finishes_after_owner = !is_read_only_git(args);
  // Into a pipe git's log and rev-list write each commit with its own system
  // call unless told otherwise; nothing here reads git's output as a dialogue.
  spec->env["GIT_FLUSH"] = "0";
  spec->stdin_mode = Stdio::Null;
  spec->detach_terminal = true;
  return spec;
}

namespace {

// Where the subcommand is: the first word that is no option ("-c name=value"
// takes two); args.size() when there is none.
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

bool is_network_git(const std::vector<std::string>& args) {
  constexpr std::array<std::string_view, 6> kNetwork = {"fetch", "pull",      "push",
                                                        "clone", "ls-remote", "remote"};
  const std::size_t i = subcommand_at(args);
  if (i == args.size()) return false;
  if (args[i] == "remote") return i + 1 < args.size() && (args[i + 1] == "update" || args[i + 1] == "prune");
  return std::find(kNetwork.begin(), kNetwork.end(), args[i]) != kNetwork.end();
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

RunBounds git_run_bounds(const std::vector<std::string>& args, std::stop_token cancel) {
  if (is_network_git(args))
    return RunBounds(IdleLimit{kGitNetworkIdle}, OutputCap{kGitOutputCap}, std::move(cancel));
  return RunBounds(Deadline{kGitDeadline}, OutputCap{kGitOutputCap}, std::move(cancel));
}

}  // namespace quarrow::process
