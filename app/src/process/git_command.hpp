#pragma once
// The one way anything in Quarrow starts git, so the views, the actions and the
// workspace state refresh share its rules and its bounds.

#include <chrono>
#include <cstddef>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/expected.hpp"
#include "process/child_process.hpp"
#include "process/workspace_target.hpp"

namespace quarrow::process {

// Local git answers in seconds; one that does not (a dead mount, a hung
// fsmonitor hook) is ended there.
inline constexpr std::chrono::milliseconds kGitDeadline{std::chrono::seconds(30)};
// Fetch, pull, push and the like may run long, but not silently for this long.
inline constexpr std::chrono::milliseconds kGitNetworkIdle{std::chrono::seconds(120)};
// What is kept of each of git's streams.
inline constexpr std::size_t kGitOutputCap = std::size_t{64} << 20;

// The launch of git on the target: GIT_TERMINAL_PROMPT=0, standard input
// empty and no controlling terminal, so neither git nor ssh can ask anyone,
// and no pager. No run takes a lock it may do without (GIT_OPTIONAL_LOCKS=0:
// a status does not refresh the index), and a run that writes the repository
// finishes whatever happens to this program (LaunchSpec::finishes_after_owner),
// so a kill never leaves the user's repository locked. A read runs as
// read_only_git_args makes it; an action keeps its hooks and filters, and its
// ssh gets Quarrow's connect and alive limits. A read of the work tree first
// asks git which filters the repository's own config defines, within the
// run's own bounds: when that fails (a git or a host that does not answer,
// the cancel) the run fails with it.
Expected<LaunchSpec> git_command_on_target(const WorkspaceTarget& target,
                                           const std::vector<std::string>& args, const RunBounds& bounds);

// The subcommand: the first word that is no option ("-c name=value" and
// "-C folder" take two); empty when there is none.
std::string git_subcommand(const std::vector<std::string>& args);

// An action the user asked for (commit, checkout, merge, stage, unstage,
// discard, fetch, pull, push and their kind) runs what git runs for it in a
// shell: the repository's hooks and filters. Everything else is a read, and a
// repository's own config sets off nothing through a read: no fsmonitor hook,
// no external diff, no textconv, no signature program, no filter its own
// config defines. A subcommand not known as an action counts as a read.
bool is_git_action(const std::vector<std::string>& args);

// The options that make a run a read: before the subcommand, and after it for
// the subcommands that diff and for a status. Shared with the helpers that run
// git on a host. Before the subcommand: no fsmonitor hook, no signature
// program, no program of a submodule's own diff, and no index written where
// git would refresh it (every index write runs a post-index-change hook, and
// the user's own git may want the lock); the hooks path comes beside them.
inline constexpr std::string_view kGitReadConfig[] = {"core.fsmonitor=false", "log.showSignature=false",
                                                      "diff.autoRefreshIndex=false", "diff.submodule=short"};
inline constexpr std::string_view kGitReadGlobalOptions[] = {"--no-optional-locks"};
// A submodule is an entry, never entered: a status or a diff that looked into
// its work tree would run its own filters and config, which no option here
// reaches. On the command line, as a .gitmodules entry overrides the config.
inline constexpr std::string_view kGitReadSubmodules = "--ignore-submodules=dirty";
inline constexpr std::string_view kGitReadDiffOptions[] = {"--no-ext-diff", "--no-textconv",
                                                           kGitReadSubmodules};
inline constexpr std::string_view kGitReadStatusOptions[] = {kGitReadSubmodules};
inline constexpr std::string_view kGitDiffing[] = {"diff", "diff-files", "diff-index", "diff-tree",
                                                   "log",  "show",       "whatchanged"};
bool git_subcommand_diffs(std::string_view subcommand);
// Whether the read compares the work tree's files with the index, which runs
// a clean filter on a file whose stat changed.
bool git_read_reads_work_tree(const std::vector<std::string>& args);

// `args` as a read: hooks looked for in `hooks_path` (no_hooks_folder.hpp),
// the read options, and for each filter driver named (the ones the
// repository's own config defines) its clean, smudge and process commands
// emptied, which git then does not run.
std::vector<std::string> read_only_git_args(const std::vector<std::string>& args, std::string_view hooks_path,
                                            const std::vector<std::string>& filter_drivers = {});

// The filter drivers the repository's own config (local and worktree scope,
// what a folder carries with it) defines, as `git config` lists them.
std::vector<std::string> repository_filter_drivers(std::string_view config_listing);

// Whether the command talks to a remote (fetch, pull, push, clone, ls-remote).
bool is_network_git(const std::vector<std::string>& args);

// Whether the command only reads the repository; any command it does not
// know as a reader counts as a writer.
bool is_read_only_git(const std::vector<std::string>& args);

// The bounds of one git run: a network command an idle limit and `cancel`,
// any other the deadline (`cancel` still ends it).
RunBounds git_run_bounds(const std::vector<std::string>& args, std::stop_token cancel = {});

}  // namespace quarrow::process
