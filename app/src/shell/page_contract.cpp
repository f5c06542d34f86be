/*
 * Describes the program's commands, events and records as JSON, and turns such a description into
 * TypeScript declarations. The generator first walks the shapes reachable from replies, event
 * payloads and arguments, then works out which records need a separate input form, and only then
 * prints. Types are printed from what that walk recorded, so a record nothing reaches is left out.
 * Contradictions it checks for, such as clashing names or unknown shapes, throw std::logic_error
 * instead of giving a doubtful type.
 */
#include "shell/page_contract.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "commands/command_table.hpp"
#include "shell/shell_commands.hpp"

namespace quarrow::shell {

std::string page_contract_json() {
  const std::span<const commands::CommandSpec> tables[] = {commands::command_table(), shell_command_table()};
  return commands::command_contract_json(tables, commands::event_table());
}

namespace {

using records::Json;

// The direction a type is seen from: Reply is what the native side sends, Input what it accepts.
// The same record may require a key in one and let it be missing in the other.
enum class View { Reply, Input };

// Only the quote and the backslash are escaped: it's becomes 'it\'s'. Other characters pass
// unchanged.
std::string single_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

// ASCII letters, digits, `_` and `$`, with no leading digit. Reserved words pass, which is fine
// since TypeScript allows them as property names.
bool is_identifier(std::string_view key) {
  if (key.empty() || (key[0] >= '0' && key[0] <= '9')) return false;
  for (char c : key)
    if (!(c == '_' || c == '$' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
      return false;
  return true;
}

// "maxAge" stays bare, while "max-age" is printed in quotes.
std::string property(std::string_view key) {
  return is_identifier(key) ? std::string(key) : single_quoted(key);
}

// "variant ChatMessageBlock::Text" -> "ChatMessageBlockText".
std::string type_name(std::string_view record) {
  constexpr std::string_view variant = "variant ";
  if (record.substr(0, variant.size()) == variant) record.remove_prefix(variant.size());
  std::string out;
  for (char c : record)
    if (c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) out += c;
  return out;
}

const std::set<std::string_view> kNumbers = {"i8",  "u8",  "i16", "u16",   "i32",
                                             "u32", "i64", "u64", "usize", "f64"};

// Keeps references and pointers into the contract instead of copies, so the contract must outlive
// the generator. The constructor fills all the sets; `text` is const and relies on them being
// complete.
class Generator {
 public:
  explicit Generator(const Json& contract)
      : contract_(contract),
        records_(contract.at("records")),
        events_(contract.contains("events") ? contract.at("events") : kNoEvents) {
    for (const Json& command : contract_.at("commands")) {
      // Replies and event payloads are walked as Reply, arguments as Input. A record found both
      // ways lands in both sets, which later decides whether it needs two declarations.
      reach(command.at("reply"), View::Reply);
      for (const Json& arg : command.at("args"))
        if (arg.contains("shape")) reach(arg.at("shape"), View::Input);
    }
    for (const Json& event : events_) reach(event.at("payload"), View::Reply);
    // A record's input form differs when a key's presence does or a record it holds differs.
    for (bool changed = true; changed;) {
      // One pass may not be enough, because a difference travels from the inner record to its
      // holders. If A holds B, B holds C and only C's own keys differ, visiting in the order A, B,
      // C marks C, then B, then A in three passes, and a fourth finds nothing. It ends because
      // names are only ever added.
      changed = false;
      for (const auto& [name, fields] : records_.items())
        if (!differs_.count(name) && fields_differ(fields)) changed = differs_.insert(name).second;
      for (const auto& [name, shape] : tagged_)
        if (!differs_.count(name) && tagged_differs(*shape)) changed = differs_.insert(name).second;
    }
  }

  std::string text() const {
    std::string out =
        "// Generated from `quarrow-invoke --describe` by scripts/contract: edit the native records and\n"
        "// commands, never this file.\n\n";
    std::map<std::string, std::string> blocks;  // by type name, for a stable order
    for (const auto& [name, fields] : records_.items()) {
      if (reached_[0].count(name))
        blocks[type_name(name)] = record_interface(type_name(name), fields, View::Reply);
      // Reached only by arguments, a record is printed once under its plain name. Reached both
      // ways, it gets a second block only when its forms differ; otherwise the reply's block
      // serves both.
      if (reached_[1].count(name) && !(reached_[0].count(name) && !differs_.count(name)))
        blocks[input_name(name)] = record_interface(input_name(name), fields, View::Input);
    }
    for (const auto& [name, shape] : tagged_) {
      if (reached_[0].count(name)) blocks[name] = tagged_type(name, *shape, View::Reply);
      if (reached_[1].count(name) && !(reached_[0].count(name) && !differs_.count(name)))
        blocks[input_name(name)] = tagged_type(input_name(name), *shape, View::Input);
    }
    for (const auto& [name, shape] : words_) {
      // Named unions and records share one namespace in the output, so a clash would silently
      // replace a block in the map.
      if (blocks.count(name)) throw std::logic_error("a union and a record are both named " + name);
      blocks[name] = "export type " + name + " = " + words(*shape) + ";\n";
    }
    // cli_rows declares these three names itself, further down, so they are taken only when the
    // contract carries CLI rows.
    for (const char* own : {"CliId", "CliKind", "CliRow"})
      if (contract_.contains("clis") && blocks.count(own))
        throw std::logic_error(std::string("a record is named as the CLI rows' ") + own);
    for (const auto& [name, block] : blocks) out += block + "\n";

    out += "export interface Commands {\n";
    for (const Json& command : contract_.at("commands")) {
      std::string args;
      for (const Json& arg : command.at("args")) {
        // An argument without a shape has no type to print. It is left out of the interface here
        // but still listed in commandTable below.
        if (!arg.contains("shape")) continue;
        args += (args.empty() ? "" : "; ") + property(arg.at("key").get<std::string>()) +
                (arg.at("optional").get<bool>() ? "?: " : ": ") + type(arg.at("shape"), View::Input);
      }
      // With no typed arguments the type is Record<string, never>, which refuses any key, where a
      // bare {} would let extra ones through.
      out += "  " + property(command.at("name").get<std::string>()) +
             ": { args: " + (args.empty() ? "Record<string, never>" : "{ " + args + " }") +
             "; reply: " + type(command.at("reply"), View::Reply) + " };\n";
    }
    out += "}\n\n";
    out +=
        "export type CommandName = keyof Commands;\n"
        "export type CommandArgs<K extends CommandName> = Commands[K]['args'];\n"
        "export type CommandReply<K extends CommandName> = Commands[K]['reply'];\n\n";

    out += "export interface Events {\n";
    for (const Json& event : events_)
      out += "  " + property(event.at("name").get<std::string>()) + ": " +
             type(event.at("payload"), View::Reply) + ";\n";
    out += "}\n\n";
    out +=
        "export type EventName = keyof Events;\n"
        "export type EventPayload<K extends EventName> = Events[K];\n\n";

    out += "// Each command's name, how it runs, whether it is built, and its keys in parameter order.\n";
    out += "export const commandTable = [\n";
    for (const Json& command : contract_.at("commands")) {
      std::string args;
      for (const Json& arg : command.at("args")) {
        args += (args.empty() ? "" : ", ") + std::string("{ key: ") +
                single_quoted(arg.at("key").get<std::string>()) +
                ", kind: " + single_quoted(arg.at("kind").get<std::string>());
        // The row says nothing about optionality when the contract does not, instead of claiming
        // false.
        if (arg.contains("optional"))
          args += std::string(", optional: ") + (arg.at("optional").get<bool>() ? "true" : "false");
        args += " }";
      }
      out += "  { name: " + single_quoted(command.at("name").get<std::string>()) +
             ", runs: " + single_quoted(command.at("runs").get<std::string>()) +
             ", available: " + (command.at("available").get<bool>() ? "true" : "false") + ", args: [" + args +
             "] },\n";
    }
    // `as const` keeps the names and kinds as literal types; without it they would widen to
    // string.
    out += "] as const;\n";
    if (contract_.contains("clis")) out += cli_rows(contract_.at("clis"));
    if (contract_.contains("settingsDefaults")) out += settings_defaults(contract_.at("settingsDefaults"));
    if (contract_.contains("automationRuleDefaults"))
      out += rule_defaults(contract_.at("automationRuleDefaults"));
    if (contract_.contains("goalOwnerRule")) out += goal_owner_rule(contract_.at("goalOwnerRule"));
    return out;
  }

 private:
  // Records each named type a shape leads to, for one direction. Lists, maps and nullables are
  // unwrapped first; a shape that is plain text, such as "string", names nothing and ends the
  // walk.
  void reach(const Json& shape, View view) {
    if (!shape.is_object()) return;
    auto& seen = reached_[view == View::Reply ? 0 : 1];
    for (const char* inner : {"list", "map", "nullable"})
      if (shape.contains(inner)) return reach(shape.at(inner), view);
    if (shape.contains("oneOf") && shape.contains("name")) {
      const std::string name = shape.at("name").get<std::string>();
      auto [at, added] = words_.emplace(name, &shape);
      // The same union may turn up in many places, but its words must agree each time, order
      // included.
      if (!added && at->second->at("oneOf") != shape.at("oneOf"))
        throw std::logic_error("two unions are named " + name);
      return;
    }
    if (shape.contains("record")) {
      const std::string name = shape.at("record").get<std::string>();
      if (!records_.contains(name)) throw std::logic_error("no fields for the record " + name);
      // The name is added before its fields are walked, so a record that holds itself stops at the
      // second visit.
      if (!seen.insert(name).second) return;
      for (const Json& field : records_.at(name)) reach(field.at("kind"), view);
      return;
    }
    if (shape.contains("anyOf")) {
      for (const Json& one : shape.at("anyOf")) reach(one, view);
      return;
    }
    if (shape.contains("tagged")) {
      const std::string name = shape.at("name").get<std::string>();
      // Entered before the check on `seen`, so the union is known whichever direction finds it
      // first.
      tagged_.emplace(name, &shape);
      if (!seen.insert(name).second) return;
      // The shape built here is temporary. That is all right because the record branch copies the
      // name and takes the fields from `records_`, so no pointer to the temporary is kept.
      for (const Json& alternative : shape.at("of")) reach(Json{{"record", alternative.at("record")}}, view);
    }
  }

  // Only asks whether a named type is already marked and does not look into its fields, so records
  // that hold each other cannot loop. The constructor's repeated passes carry the marks outward.
  bool shape_differs(const Json& shape) const {
    if (!shape.is_object()) return false;
    for (const char* inner : {"list", "map", "nullable"})
      if (shape.contains(inner)) return shape_differs(shape.at(inner));
    if (shape.contains("record")) return differs_.count(shape.at("record").get<std::string>()) > 0;
    if (shape.contains("tagged")) return differs_.count(shape.at("name").get<std::string>()) > 0;
    if (shape.contains("anyOf")) {
      for (const Json& one : shape.at("anyOf"))
        if (shape_differs(one)) return true;
    }
    return false;
  }

  bool fields_differ(const Json& fields) const {
    for (const Json& field : fields) {
      // A key may be missing from a reply when `omitWhenAbsent` is set, and from an input when
      // `optional` is. A field that is optional but not omitted always appears in replies yet may
      // be left out of an argument, so the two forms differ.
      if (field.at("optional").get<bool>() != field.value("omitWhenAbsent", false)) return true;
      if (shape_differs(field.at("kind"))) return true;
    }
    return false;
  }

  // The tag reads the same in both directions, so only the records behind it can make a
  // difference.
  bool tagged_differs(const Json& shape) const {
    for (const Json& alternative : shape.at("of"))
      if (differs_.count(alternative.at("record").get<std::string>())) return true;
    return false;
  }

  // The name of the form a reader accepts.
  std::string input_name(const std::string& name) const {
    // Record names may hold a "variant " prefix or "::" and need cleaning; a tagged union's name
    // is used as it stands.
    const std::string base = records_.contains(name) ? type_name(name) : name;
    // The suffix appears only when both forms are printed: a record Job reached both ways with
    // differing forms is Job in replies and JobInput in arguments.
    return reached_[0].count(name) && differs_.count(name) ? base + "Input" : base;
  }

  // Gives the type expression for a shape. Named types come out as a reference, whose declaration
  // `text` prints from the sets `reach` filled, so a shape must have been walked in the same view
  // first.
  std::string type(const Json& shape, View view) const {
    if (shape.is_string()) {
      const std::string kind = shape.get<std::string>();
      if (kind == "string" || kind == "boolean" || kind == "null") return kind;
      if (kNumbers.count(kind)) return "number";
      if (kind == "json") return "unknown";
      throw std::logic_error("no TypeScript type for the shape " + kind);
    }
    if (shape.contains("list")) {
      std::string inner = type(shape.at("list"), view);
      // Without the parentheses a list of string | null would read as string | null[], a string or
      // a list of nulls. The test is for any space, so Record<string, number> is wrapped too.
      return inner.find_first_of("|& ") == std::string::npos ? inner + "[]" : "(" + inner + ")[]";
    }
    if (shape.contains("map")) return "Record<string, " + type(shape.at("map"), view) + ">";
    if (shape.contains("nullable")) return type(shape.at("nullable"), view) + " | null";
    // {"anyOf": [shape, ...]}: an answer whose form the request chose.
    if (shape.contains("anyOf")) {
      std::string out;
      for (const Json& one : shape.at("anyOf")) {
        const std::string inner = type(one, view);
        // Parts that contain a space are wrapped: a string or a nullable Job gives string | (Job |
        // null).
        out +=
            (out.empty() ? "" : " | ") + (inner.find(' ') == std::string::npos ? inner : "(" + inner + ")");
      }
      return out;
    }
    // A named union is referred to by its alias; an unnamed one has its words written out in
    // place.
    if (shape.contains("oneOf"))
      return shape.contains("name") ? shape.at("name").get<std::string>() : words(shape);
    if (shape.contains("record")) {
      const std::string name = shape.at("record").get<std::string>();
      return view == View::Reply ? type_name(name) : input_name(name);
    }
    if (shape.contains("tagged")) {
      const std::string name = shape.at("name").get<std::string>();
      return view == View::Reply ? name : input_name(name);
    }
    throw std::logic_error("no TypeScript type for the shape " + shape.dump());
  }

  static std::string words(const Json& shape) {
    std::string out;
    for (const Json& word : shape.at("oneOf"))
      out += (out.empty() ? "" : " | ") + single_quoted(word.get<std::string>());
    return out;
  }

  std::string record_interface(const std::string& name, const Json& fields, View view) const {
    if (fields.empty()) return "export type " + name + " = Record<never, never>;\n";
    std::string out = "export interface " + name + " {\n";
    for (const Json& field : fields) {
      // A missing key and a null value are separate matters: a nullable field that may not be
      // missing prints as key: T | null, without the question mark.
      const bool may_miss =
          view == View::Reply ? field.value("omitWhenAbsent", false) : field.at("optional").get<bool>();
      out += "  " + property(field.at("key").get<std::string>()) + (may_miss ? "?: " : ": ") +
             type(field.at("kind"), view) + ";\n";
    }
    return out + "}\n";
  }

  std::string tagged_type(const std::string& name, const Json& shape, View view) const {
    const std::string key = property(shape.at("tagged").get<std::string>());
    std::string out = "export type " + name + " =\n";
    for (const Json& alternative : shape.at("of"))
      out += "  | ({ " + key + ": " + single_quoted(alternative.at("tag").get<std::string>()) + " } & " +
             type(Json{{"record", alternative.at("record")}}, view) + ")\n";
    // Each alternative ends in a line break, so the last character is replaced: the final ")\n"
    // becomes ");" and the next line puts the break back.
    out.back() = ';';
    return out + "\n";
  }

  // The CLI rows: their ids and kinds as unions, the row's type from the
  // first row's values, and the rows in their order.
  static std::string cli_rows(const Json& rows) {
    if (!rows.is_array() || rows.empty()) throw std::logic_error("the CLI rows are no list of rows");
    // The first row sets the pattern: the others must have its keys with the same JSON types, so
    // the interface derived from it fits each row.
    const Json& first = rows.front();
    for (const char* key : {"id", "kind"})
      if (!first.is_object() || !first.contains(key) || !first.at(key).is_string())
        throw std::logic_error(std::string("a CLI row without its ") + key + ": " + first.dump());
    std::vector<std::string> ids, kinds;
    for (const Json& row : rows) {
      // Equal counts, together with the check below that each key of the first row is present,
      // mean the key sets are the same.
      if (!row.is_object() || row.size() != first.size())
        throw std::logic_error("a CLI row differs in its keys: " + row.dump());
      for (const auto& [key, value] : first.items())
        if (!row.contains(key) || row.at(key).type() != value.type())
          throw std::logic_error("a CLI row differs in its key " + key + ": " + row.dump());
      const std::string id = row.at("id").get<std::string>();
      if (std::find(ids.begin(), ids.end(), id) != ids.end())
        throw std::logic_error("two CLI rows are " + id);
      ids.push_back(id);
      const std::string kind = row.at("kind").get<std::string>();
      // Kinds may repeat between rows and are kept once, in order of first appearance, while a
      // repeated id has already been refused.
      if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) kinds.push_back(kind);
    }
    const auto quoted_union = [](const std::vector<std::string>& words) {
      std::string out;
      for (const std::string& word : words) out += (out.empty() ? "" : " | ") + single_quoted(word);
      return out;
    };
    std::string out = "\n// The CLIs the native side drives, one row each, in the order they are listed.\n";
    out += "export type CliId = " + quoted_union(ids) + ";\n";
    out += "export type CliKind = " + quoted_union(kinds) + ";\n\n";
    // The id and the kind lead; the facts follow by name.
    std::vector<std::string> keys = {"id", "kind"};
    for (const auto& [key, value] : first.items())
      if (key != "id" && key != "kind") keys.push_back(key);
    out += "export interface CliRow {\n";
    for (const std::string& key : keys) {
      const Json& value = first.at(key);
      // The id and the kind get the unions declared above instead of plain string, so a misspelt
      // one fails type checking on the page.
      std::string kind = key == "id" ? "CliId" : key == "kind" ? "CliKind" : "";
      if (kind.empty() && value.is_string()) kind = "string";
      if (kind.empty() && value.is_boolean()) kind = "boolean";
      if (kind.empty() && value.is_number()) kind = "number";
      // Facts must be strings, booleans or numbers; a null, a list or an object ends here.
      if (kind.empty()) throw std::logic_error("no TypeScript type for the CLI fact " + key);
      out += "  " + property(key) + ": " + kind + ";\n";
    }
    out += "}\n\nexport const cliRows: readonly CliRow[] = [\n";
    // Each row is printed in the order of `keys`, not its own, so all rows line up with the
    // interface.
    for (const Json& row : rows) {
      std::string fields;
      for (const std::string& key : keys)
        fields += (fields.empty() ? "" : ", ") + property(key) + ": " + literal(row.at(key));
      out += "  { " + fields + " },\n";
    }
    return out + "];\n";
  }

  std::string settings_defaults(const Json& value) const {
    // The constant is annotated with AppSettings, a name that is declared only if the walk reached
    // that record. Asking for the reply set ties the defaults to the form replies have.
    if (!reached_[0].count("AppSettings") || !value.is_object())
      throw std::logic_error("setting defaults without the settings record");
    std::string out = "\n// A fresh settings file's values; the start-up gives the project root.\n";
    out += "export const settingsDefaults: AppSettings = {\n";
    for (const auto& [key, one] : value.items()) out += "  " + property(key) + ": " + literal(one) + ",\n";
    return out + "};\n";
  }

  std::string rule_defaults(const Json& value) const {
    // The same condition as for the settings: the annotation needs the record's reply form among
    // the printed types.
    if (!reached_[0].count("AutomationRuleProfile") || !value.is_object())
      throw std::logic_error("rule defaults without the rule profile record");
    std::string out = "\n// The built-in automation rule profile, the defaults of every job's rules.\n";
    out += "export const automationRuleDefaults: AutomationRuleProfile = " + literal(value) + ";\n";
    return out;
  }

  // The printed type uses CliId, which cli_rows declares, so a contract with this rule needs its
  // `clis` as well.
  static std::string goal_owner_rule(const Json& value) {
    std::string out = "\n// Who owns an automation goal: the first row whose words its lower-cased title\n";
    out += "// and goal hold, else `otherwise`.\n";
    out += "export const goalOwnerRule: {\n";
    out += "  readonly rows: readonly { readonly cli: CliId; readonly words: readonly string[] }[];\n";
    out += "  readonly otherwise: CliId;\n";
    out += "} = " + literal(value) + ";\n";
    return out;
  }

  // A JSON value as a TypeScript literal.
  static std::string literal(const Json& value) {
    if (value.is_string()) return single_quoted(value.get<std::string>());
    if (value.is_array()) {
      std::string out;
      for (const Json& one : value) out += (out.empty() ? "" : ", ") + literal(one);
      return "[" + out + "]";
    }
    if (value.is_object()) {
      std::string out;
      // Keys go through `property`, so they are quoted only where TypeScript needs it: {"a-b": 1}
      // becomes { 'a-b': 1 }.
      for (const auto& [key, one] : value.items())
        out += (out.empty() ? "" : ", ") + property(key) + ": " + literal(one);
      return out.empty() ? "{}" : "{ " + out + " }";
    }
    // Numbers, booleans and null are written alike in JSON and TypeScript.
    return value.dump();
  }

  // Static, so that `events_` has something lasting to refer to when the contract has no events.
  inline static const Json kNoEvents = Json::array();

  const Json& contract_;
  const Json& records_;
  const Json& events_;
  std::set<std::string> reached_[2];  // by answers, by arguments
  // The pointers lead into the contract's own JSON, so they hold only as long as it is neither
  // changed nor destroyed.
  std::map<std::string, const Json*> tagged_;
  std::map<std::string, const Json*> words_;  // the named unions
  // Records and tagged unions whose input form is not the reply form; complete once the
  // constructor returns.
  std::set<std::string> differs_;
};

}  // namespace

// The generator lives for this one expression, so the contract need only last through the call and
// the returned text depends on neither.
std::string page_contract_typescript(const Json& contract) { return Generator(contract).text(); }

}  // namespace quarrow::shell
