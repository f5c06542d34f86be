#include "process/git_command.hpp"

namespace quarrow::process {

Expected<LaunchSpec> git_command_on_target(const WorkspaceTarget& target,
                                           const std::vector<std::string>& args) {
  const std::string program = "git";
  auto spec = build_target_command(target, program, args);
  if (!spec) return std::move(spec).take_error();
  spec->env["GIT_TERMINAL_PROMPT"] = "0";
  spec->stdin_mode = Stdio::Null;
  spec->detach_terminal = true;
  return spec;
}

}  // namespace quarrow::process
