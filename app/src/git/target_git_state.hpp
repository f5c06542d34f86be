#pragma once
// The branch and the dirty count a run's workspace context shows, read where
// the workspace is: on this machine by the state's own probe, on an SSH host
// by git there, never from a folder of this machine named like the remote path.

#include "process/workspace_target.hpp"
#include "records/app_state_records.hpp"

namespace quarrow::git {

// Sets the branch (when git names one) and the dirty count of `workspace`.
void refresh_git_state_on(const process::WorkspaceTarget& target, records::WorkspaceState& workspace);

}  // namespace quarrow::git
