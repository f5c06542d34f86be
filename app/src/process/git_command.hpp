#pragma once
// The one way anything in Quarrow starts git, so the views, the actions and the
// workspace state refresh share its rules.

#include <string>
#include <vector>

#include "platform/expected.hpp"
#include "process/child_process.hpp"
#include "process/workspace_target.hpp"

namespace quarrow::process {

// The launch of git on the target: GIT_TERMINAL_PROMPT=0, standard input
// empty and no controlling terminal, so neither git nor ssh can ask anyone.
Expected<LaunchSpec> git_command_on_target(const WorkspaceTarget& target,
                                           const std::vector<std::string>& args);

}  // namespace quarrow::process
