#pragma once
// The fixed table of the page's commands: each name, how it runs, its
// arguments in parameter order and the body that does its work.

#include <span>
#include <string_view>

#include "commands/command_context.hpp"

namespace quarrow::commands {

enum class RunsAs {
  Sync,           // inside the call, answered before the dispatcher returns
  Async,          // a task on the runtime's worker pool
  AsyncBlocking,  // a task whose lengthy work goes to the blocking pool
};

enum class ArgKind {
  App,    // the application handle, never from the payload
  Store,  // the managed AppStore, never from the payload
  String,
  OptString,
  Bool,
  OptBool,
  I32,
  U32,
  OptU32,
  OptU64,
  StringList,
  Record,     // `record` names it: read from an object or an array
  OptRecord,  // the same, absent when missing or null
};

struct ArgSpec {
  std::string_view key;
  ArgKind kind;
  std::string_view record = {};
};

using BodyFn = Reply (*)(CommandContext&, CommandArgs&);

struct CommandSpec {
  std::string_view name;
  RunsAs runs;
  std::span<const ArgSpec> args;
  BodyFn body;
  std::string_view area;  // the bodies file that holds the body
};

// All commands in registration order.
std::span<const CommandSpec> command_table();
// Exact, case-sensitive match of the whole name; null when it is no command.
const CommandSpec* find_command(std::string_view name);

}  // namespace quarrow::commands
