// The command table written out as JSON: what the page's bridge is checked
// against.

#include "commands/command_table.hpp"

namespace quarrow::commands {

std::string_view runs_as_text(RunsAs runs) {
  switch (runs) {
    case RunsAs::Sync:
      return "sync";
    case RunsAs::Async:
      return "async";
    case RunsAs::AsyncBlocking:
      return "blocking";
  }
  return "sync";
}

std::string_view arg_kind_text(ArgKind kind) {
  switch (kind) {
    case ArgKind::App:
      return "app";
    case ArgKind::Store:
      return "store";
    case ArgKind::String:
      return "string";
    case ArgKind::Bool:
      return "boolean";
    case ArgKind::I32:
      return "i32";
    case ArgKind::U32:
      return "u32";
    case ArgKind::U64:
      return "u64";
    case ArgKind::StringList:
      return "string list";
    case ArgKind::Record:
      return "record";
  }
  return "string";
}

std::string command_contract_json() {
  std::vector<nlohmann::ordered_json> table;
  for (const CommandSpec& spec : command_table()) {
    nlohmann::ordered_json args = nlohmann::ordered_json::array();
    for (const ArgSpec& arg : spec.args) {
      nlohmann::ordered_json a = {{"key", arg.key}, {"kind", arg_kind_text(arg.kind)}};
      if (arg.kind != ArgKind::App && arg.kind != ArgKind::Store) a["optional"] = arg.optional;
      if (arg.kind == ArgKind::Record) a["record"] = arg.record;
      args.push_back(std::move(a));
    }
    table.push_back({{"name", spec.name},
                     {"runs", runs_as_text(spec.runs)},
                     {"available", spec.available},
                     {"args", std::move(args)}});
  }
  // One command a line: easy to read and to search.
  std::string out = "[";
  for (std::size_t i = 0; i < table.size(); ++i) out.append(i ? ",\n  " : "\n  ").append(table[i].dump());
  return out + "\n]";
}

}  // namespace quarrow::commands
