// The command table: every name the page may call, in registration order. A
// row names the command, how it runs and its argument keys; command_kit.hpp
// derives the rest from the function (or, for a command not built yet, from
// the parameter types its function will take). The rows stand in
// commands/internal/*_rows.cpp, in the order joined here.

#include "commands/command_table.hpp"

#include <algorithm>
#include <iterator>

#include "commands/internal/command_rows.hpp"

namespace quarrow::commands {

namespace {

std::vector<CommandSpec> make_table() {
  std::vector<CommandSpec> table;
  for (auto rows : {app_state_rows, automation_rows, turn_and_git_rows, workspace_and_session_rows,
                    terminal_and_settings_rows}) {
    std::vector<CommandSpec> run = rows();
    table.insert(table.end(), std::make_move_iterator(run.begin()), std::make_move_iterator(run.end()));
  }
  return table;
}

}  // namespace

std::span<const CommandSpec> command_table() {
  static const std::vector<CommandSpec> table = make_table();
  return table;
}

const CommandSpec* find_command(std::string_view name) {
  auto table = command_table();
  auto it = std::find_if(table.begin(), table.end(), [&](const CommandSpec& c) { return c.name == name; });
  return it == table.end() ? nullptr : &*it;
}

}  // namespace quarrow::commands
