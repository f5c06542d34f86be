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
  // Into a pipe git's log and rev-list write each commit with its own system
  // call unless told otherwise; nothing here reads git's output as a dialogue.
  spec->env["GIT_FLUSH"] = "0";
  spec->stdin_mode = Stdio::Null;
  spec->detach_terminal = true;
  return spec;
}

bool is_network_git(const std::vector<std::string>& args) {
  constexpr std::array<std::string_view, 6> kNetwork = {"fetch", "pull",      "push",
                                                        "clone", "ls-remote", "remote"};
  // The subcommand is the first word that is no option ("-c name=value" takes two).
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-c" || a == "-C") {
      ++i;
      continue;
    }
    if (!a.empty() && a.front() == '-') continue;
    if (a == "remote") return i + 1 < args.size() && (args[i + 1] == "update" || args[i + 1] == "prune");
    return std::find(kNetwork.begin(), kNetwork.end(), a) != kNetwork.end();
  }
  return false;
}

RunBounds git_run_bounds(const std::vector<std::string>& args, std::stop_token cancel) {
  if (is_network_git(args))
    return RunBounds(IdleLimit{kGitNetworkIdle}, OutputCap{kGitOutputCap}, std::move(cancel));
  return RunBounds(Deadline{kGitDeadline}, OutputCap{kGitOutputCap}, std::move(cancel));
}

}  // namespace quarrow::process
