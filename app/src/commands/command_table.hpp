#pragma once
// The fixed table of the page's commands: each name, how it runs, whether it
// is built yet, and its arguments in parameter order. Rows are declared in
// commands/internal/*_rows.cpp, joined by command_table.cpp; everything here
// is derived from them.

#include <chrono>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_context.hpp"

namespace quarrow::commands {

enum class RunsAs {
  Sync,           // inside the call, answered before the dispatcher returns
  Async,          // a task on the runtime's worker pool
  AsyncBlocking,  // a task on the blocking pool, for lengthy work
  // The calls that may wait on another party run in lanes of their own
  // (platform/lanes.hpp), never on a worker that keeps terminals, state and
  // settings answering. A call's lane is its kind and the workspace it names
  // (its projectRoot, else its workspaceId), else the command alone: a party
  // that never answers fills only its own lane, and the call is refused there
  // with the reason, while every other lane goes on.
  // Files: a workspace's folder or another folder of this machine, which a
  // dead mount may never answer.
  Outside,
  // Local programs that may stall: git in a workspace, a CLI's listing, an opener.
  Programs,
  // The network: fetch, pull, push, servers, SSH checks.
  Network,
  // A service on the desktop's D-Bus: the credential store, notifications.
  Bus,
};

enum class ArgKind {
  App,    // the application handle, never from the payload
  Store,  // the managed AppStore, never from the payload
  String,
  Bool,
  I32,
  U32,
  U64,
  StringList,
  Record,  // `record` names it: read from an object or an array
};

// The JSON shape of a value (records/record_shapes.hpp), entering the
// records it refers to into the book.
using ShapeOf = records::Json (*)(records::ShapeBook& book);

struct ArgSpec {
  std::string_view key;  // "app" and "store" for those two kinds
  ArgKind kind;
  bool optional = false;      // absent when its key is missing or null
  std::string_view record{};  // the record's name, for ArgKind::Record
  ShapeOf shape = nullptr;    // none for app and store
};

struct CommandSpec;
// Reads the arguments in parameter order, then runs the command's function
// (or `instead`, when given) and writes its answer.
using Invoker = Reply (*)(const CommandSpec& spec, CommandContext& ctx, CommandArgs& args,
                          const Body* instead);

struct CommandSpec {
  std::string_view name;
  RunsAs runs;
  bool available;  // false: answers "<name> is not available yet" once its arguments are read
  std::vector<ArgSpec> args;
  Invoker invoke;
  ShapeOf reply;  // what the answer's JSON is ("null" for none)
  // A call into a folder that a dead mount may never answer is refused with
  // the reason once this has passed unanswered (its thread is left to the
  // mount); zero: no limit but the call's own.
  std::chrono::milliseconds answer_limit{0};
};

// An event the core pushes to the page, and the shape of its payload.
struct EventSpec {
  std::string_view name;
  ShapeOf payload;
};

// All commands in registration order.
std::span<const CommandSpec> command_table();
// Exact, case-sensitive match of the whole name; null when it is no command.
const CommandSpec* find_command(std::string_view name);

// Every event the core pushes, in no particular order.
std::span<const EventSpec> event_table();

// Tables as JSON text, for quarrow-invoke --describe and the page's generated
// contract: {"commands":[{"name":..,"runs":"sync"|"async"|"blocking"|"outside"|
//   "programs"|"network"|"bus",
//   "available":..,"args":[{"key":..,"kind":..,"optional":..,"record":..,
//   "shape":..}],"reply":shape}], "events":[{"name":..,"payload":shape}],
//   "records":{name:[field...]}, "clis":[row...], "settingsDefaults":{...},
//   "automationRuleDefaults":{...}, "goalOwnerRule":{...}},
// with the shapes and fields of records/record_shapes.hpp and the rows of
// commands/page_rows.hpp. Without tables: this table and these events.
std::string command_contract_json(std::span<const std::span<const CommandSpec>> tables = {},
                                  std::span<const EventSpec> events = {});

std::string_view runs_as_text(RunsAs runs);
std::string_view arg_kind_text(ArgKind kind);

}  // namespace quarrow::commands
