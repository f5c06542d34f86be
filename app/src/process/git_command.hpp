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
// empty and no controlling terminal, so neither git nor ssh can ask anyone.
// No run takes a lock it may do without (GIT_OPTIONAL_LOCKS=0: a status does
// not refresh the index), and a run that writes the repository finishes
// whatever happens to this program (LaunchSpec::finishes_after_owner), so a
// kill never leaves the user's repository locked.
Expected<LaunchSpec> git_command_on_target(const WorkspaceTarget& target,
                                           const std::vector<std::string>& args);

// Whether the command talks to a remote (fetch, pull, push, clone, ls-remote).
bool is_network_git(const std::vector<std::string>& args);

// Whether the command only reads the repository; any command it does not
// know as a reader counts as a writer.
bool is_read_only_git(const std::vector<std::string>& args);

// The bounds of one git run: a network command an idle limit and `cancel`,
// any other the deadline (`cancel` still ends it).
RunBounds git_run_bounds(const std::vector<std::string>& args, std::stop_token cancel = {});

}  // namespace quarrow::process
