// Command tables written out as JSON with the shapes of their arguments and
// answers: what the page's generated contract is made from.

#include "commands/command_table.hpp"

#include "commands/page_rows.hpp"

namespace quarrow::commands {

// Builds one JSON text from command and event tables. command_contract_json walks the rows first,
// handing a single ShapeBook to the shape functions of arguments, replies and event payloads, and
// writes the book's records only after those walks. The small text functions turn the enums of a
// row into the strings it carries. Fixed sections for CLIs and defaults close the object.
std::string_view runs_as_text(RunsAs runs) {
  switch (runs) {
    case RunsAs::Sync:
      return "sync";
    case RunsAs::Async:
      return "async";
    case RunsAs::AsyncBlocking:
      return "blocking";
    case RunsAs::Outside:
      return "outside";
    case RunsAs::Programs:
      return "programs";
    case RunsAs::Network:
      return "network";
    case RunsAs::Bus:
      return "bus";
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

// An empty span selects the program's own table, so passing no events yields those of
// event_table() rather than an empty list.
std::string command_contract_json(std::span<const std::span<const CommandSpec>> tables,
                                  std::span<const EventSpec> events) {
  // Lives at function scope because `tables` may point into it for the whole walk.
  const std::span<const CommandSpec> own[] = {command_table()};
  if (tables.empty()) tables = own;
  if (events.empty()) events = event_table();
  records::ShapeBook book;
  std::vector<nlohmann::ordered_json> rows;
  for (std::span<const CommandSpec> table : tables) {
    for (const CommandSpec& spec : table) {
      nlohmann::ordered_json args = nlohmann::ordered_json::array();
      for (const ArgSpec& arg : spec.args) {
        nlohmann::ordered_json a = {{"key", arg.key}, {"kind", arg_kind_text(arg.kind)}};
        // The call itself supplies app and store, so only arguments read from the payload say
        // whether they may be left out.
        if (arg.kind != ArgKind::App && arg.kind != ArgKind::Store) a["optional"] = arg.optional;
        if (arg.kind == ArgKind::Record) a["record"] = arg.record;
        if (arg.shape) a["shape"] = arg.shape(book);
        args.push_back(std::move(a));
      }
      rows.push_back({{"name", spec.name},
                      {"runs", runs_as_text(spec.runs)},
                      {"available", spec.available},
                      {"args", std::move(args)},
                      {"reply", spec.reply(book)}});
    }
  }
  std::vector<nlohmann::ordered_json> pushed;
  for (const EventSpec& event : events)
    pushed.push_back({{"name", event.name}, {"payload", event.payload(book)}});
  // One command, event and record a line: easy to read and to search.
  std::string out = "{\"commands\": [";
  // The separator goes before each row but the first, so no comma trails; with no rows the
  // brackets still close as a valid empty array.
  for (std::size_t i = 0; i < rows.size(); ++i) out.append(i ? ",\n  " : "\n  ").append(rows[i].dump());
  out += "\n],\n\"events\": [";
  for (std::size_t i = 0; i < pushed.size(); ++i) out.append(i ? ",\n  " : "\n  ").append(pushed[i].dump());
  out += "\n],\n\"records\": {";
  bool first = true;
  for (const auto& [name, fields] : book.records()) {
    // Dumping the name as a JSON value gives the key its quotes and escapes.
    out.append(first ? "\n  " : ",\n  ").append(Json(name).dump()).append(": ").append(fields.dump());
    first = false;
  }
  out += "\n},\n\"clis\": [";
  const nlohmann::ordered_json clis = cli_rows_json();
  for (std::size_t i = 0; i < clis.size(); ++i) out.append(i ? ",\n  " : "\n  ").append(clis[i].dump());
  return out + "\n],\n\"settingsDefaults\": " + settings_defaults_json().dump() +
         ",\n\"automationRuleDefaults\": " + automation_rule_defaults_json().dump() +
         ",\n\"goalOwnerRule\": " + goal_owner_rule_json().dump() + "}";
}

}  // namespace quarrow::commands
