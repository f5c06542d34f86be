#pragma once
// The command table's rows, in runs of its registration order that compile
// as units of their own: the rows' templates are nearly all of the table's
// compile time, and in one unit they held up every program and test.

#include <vector>

#include "commands/command_table.hpp"

namespace quarrow::commands {

std::vector<CommandSpec> app_state_rows();
std::vector<CommandSpec> automation_rows();
std::vector<CommandSpec> turn_and_git_rows();
std::vector<CommandSpec> workspace_and_session_rows();
std::vector<CommandSpec> terminal_and_settings_rows();

}  // namespace quarrow::commands
