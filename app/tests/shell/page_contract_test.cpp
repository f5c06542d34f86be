// The page's contract: what --describe prints, the TypeScript made from it,
// and the committed file the page is type-checked against.

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "automation/goal_owner.hpp"
#include "automation/rule_profile.hpp"
#include "commands/command_table.hpp"
#include "commands/page_rows.hpp"
#include "records/cli_facts.hpp"
#include "records/settings_records.hpp"
#include "shell/page_contract.hpp"
#include "shell/shell_commands.hpp"
#include "support/build_paths.hpp"
#include "support/programs.hpp"

namespace {

using quarrow::records::Json;

// Two commands over one record the page both receives and sends, a variant
// only sent, a shell command without arguments, a record no command uses, a
// named union of words and an event.
constexpr const char* kContract = R"({"commands": [
  {"name":"get_tree","runs":"sync","available":true,"args":[{"key":"store","kind":"store"},
    {"key":"root","kind":"string","optional":false,"shape":"string"},
    {"key":"limit","kind":"u32","optional":true,"shape":{"nullable":"u32"}}],"reply":{"record":"Tree"}},
  {"name":"save_tree","runs":"blocking","available":true,"args":[
    {"key":"tree","kind":"record","optional":false,"record":"Tree","shape":{"record":"Tree"}}],"reply":"null"},
  {"name":"draw","runs":"async","available":false,"args":[
    {"key":"shape","kind":"record","optional":false,"record":"Shape","shape":{"tagged":"kind","name":"Shape",
     "of":[{"tag":"circle","record":"variant Shape::Circle"},{"tag":"none","record":"variant Shape::None"}]}}],
   "reply":{"list":{"oneOf":["drawn","it's off"]}}},
  {"name":"plugin:app|name","runs":"sync","available":true,"args":[],"reply":"string"}
],
"events": [{"name":"tree:grown","payload":{"record":"Leaf"}}],
"records": {
  "Leaf": [{"key":"id","kind":"string","optional":false},{"key":"size","kind":"usize","optional":false},
    {"key":"colour","kind":{"nullable":{"oneOf":["green","brown"],"name":"Colour"}},"optional":false}],
  "Tree": [{"key":"name","kind":"string","optional":false},
    {"key":"note","kind":{"nullable":"string"},"optional":true,"omitWhenAbsent":true},
    {"key":"leaves","kind":{"list":{"record":"Leaf"}},"optional":true},
    {"key":"tags","kind":{"map":{"nullable":"json"}},"optional":false},
    {"key":"children","kind":{"list":{"record":"Tree"}},"optional":false}],
  "Unused": [{"key":"id","kind":"string","optional":false}],
  "variant Shape::Circle": [{"key":"radius","kind":"f64","optional":false}],
  "variant Shape::None": []
}})";

// The whole text is compared, so spacing, order and the absence of the Unused record are all
// checked. Tree gets two interfaces because leaves is optional without omitWhenAbsent: a reader
// finds it there every time, while a sender may leave it out. note carries omitWhenAbsent, so it
// is optional in both. Leaf reads and writes alike and keeps one interface, which is why TreeInput
// still holds Leaf[] but refers to itself as TreeInput[].
TEST(PageContract, TypesEachRecordAsWrittenAndAsReadWhereTheyDiffer) {
  // Types come out here in name order, commands in contract order. The store argument of get_tree
  // stays in commandTable but is left out of the args type, since the page doesn't send it. Names
  // that are not identifiers are quoted, as 'plugin:app|name' is, and an apostrophe inside a word
  // is escaped. A record without keys becomes Record<never, never>, a command without arguments
  // Record<string, never>.
  const std::string want =
      R"(// Generated from `quarrow-invoke --describe` by scripts/contract: edit the native records and
// commands, never this file.

export type Colour = 'green' | 'brown';

export interface Leaf {
  id: string;
  size: number;
  colour: Colour | null;
}

export type Shape =
  | ({ kind: 'circle' } & ShapeCircle)
  | ({ kind: 'none' } & ShapeNone);

export interface ShapeCircle {
  radius: number;
}

export type ShapeNone = Record<never, never>;

export interface Tree {
  name: string;
  note?: string | null;
  leaves: Leaf[];
  tags: Record<string, unknown | null>;
  children: Tree[];
}

export interface TreeInput {
  name: string;
  note?: string | null;
  leaves?: Leaf[];
  tags: Record<string, unknown | null>;
  children: TreeInput[];
}

export interface Commands {
  get_tree: { args: { root: string; limit?: number | null }; reply: Tree };
  save_tree: { args: { tree: TreeInput }; reply: null };
  draw: { args: { shape: Shape }; reply: ('drawn' | 'it\'s off')[] };
  'plugin:app|name': { args: Record<string, never>; reply: string };
}

export type CommandName = keyof Commands;
export type CommandArgs<K extends CommandName> = Commands[K]['args'];
export type CommandReply<K extends CommandName> = Commands[K]['reply'];

export interface Events {
  'tree:grown': Leaf;
}

export type EventName = keyof Events;
export type EventPayload<K extends EventName> = Events[K];

// Each command's name, how it runs, whether it is built, and its keys in parameter order.
export const commandTable = [
  { name: 'get_tree', runs: 'sync', available: true, args: [{ key: 'store', kind: 'store' }, { key: 'root', kind: 'string', optional: false }, { key: 'limit', kind: 'u32', optional: true }] },
  { name: 'save_tree', runs: 'blocking', available: true, args: [{ key: 'tree', kind: 'record', optional: false }] },
  { name: 'draw', runs: 'async', available: false, args: [{ key: 'shape', kind: 'record', optional: false }] },
  { name: 'plugin:app|name', runs: 'sync', available: true, args: [] },
] as const;
)";
  EXPECT_EQ(quarrow::shell::page_contract_typescript(Json::parse(kContract)), want);
}

// Each case starts from a fresh parse and spoils one thing, so the logic_error can only come from
// that change. Throwing matters because the generated text is what the page is checked against: a
// shape passed over in silence would leave it with a wrong type.
TEST(PageContract, RefusesAShapeItCannotType) {
  Json contract = Json::parse(kContract);
  // A scalar name the generator has no TypeScript type for, unlike u32 or usize, which become
  // number.
  contract["commands"][0]["reply"] = "u128";
  EXPECT_THROW(quarrow::shell::page_contract_typescript(contract), std::logic_error);
  contract = Json::parse(kContract);
  // Leaf is still referred to by Tree's leaves and by the tree:grown payload, so both references
  // now point at nothing.
  contract["records"].erase("Leaf");
  EXPECT_THROW(quarrow::shell::page_contract_typescript(contract), std::logic_error);
  // One name, two lists of words.
  contract = Json::parse(kContract);
  // Leaf's colour already defines Colour as green or brown. Leaf is still reached through
  // save_tree and the event after this reply is replaced, so the two definitions of Colour meet.
  contract["commands"][0]["reply"] = {{"oneOf", {"green"}}, {"name", "Colour"}};
  EXPECT_THROW(quarrow::shell::page_contract_typescript(contract), std::logic_error);
  // A union named as a record is.
  contract = Json::parse(kContract);
  // Index 2 is the colour key. Its union would be exported as Tree, next to the interface of that
  // name.
  contract["records"]["Leaf"][2]["kind"]["nullable"]["name"] = "Tree";
  EXPECT_THROW(quarrow::shell::page_contract_typescript(contract), std::logic_error);
}

// An answer of one of several shapes: a record reached only through it is typed
// too, and an alternative that is itself a union keeps its own parentheses.
TEST(PageContract, TypesAnAnswerOfSeveralShapes) {
  // The contract has no events key at all, and the generator has to accept that.
  const Json contract = Json::parse(R"({"commands": [
    {"name":"measure","runs":"sync","available":true,"args":[],
     "reply":{"anyOf":[{"record":"Leaf"},{"list":"string"},{"nullable":"f64"}]}}],
    "records": {"Leaf": [{"key":"id","kind":"string","optional":false}]}})");
  const std::string text = quarrow::shell::page_contract_typescript(contract);
  EXPECT_NE(text.find("export interface Leaf {\n  id: string;\n}\n"), std::string::npos) << text;
  // Only the nullable alternative needs parentheses: it is a union of its own, number | null,
  // while Leaf and string[] stand as they are.
  EXPECT_NE(text.find("measure: { args: Record<string, never>; reply: Leaf | string[] | (number | null) };"),
            std::string::npos)
      << text;
}

// A CLI added as one facts row reaches the page: its id joins the union, its
// row the list with the facts it was given; one without a driver runs no turn.
TEST(PageContract, ACliRowReachesThePage) {
  // The id is new but the kind is gemini, so the two unions must be built from different columns.
  // Designated initializers have to follow the order in which CliFacts declares its members. Those
  // not named here keep their defaults, which is where readsGoalCommand: false and the empty
  // transportKind in the expected row come from. configured_path is set, yet no key of the
  // generated row carries it.
  static constexpr quarrow::records::CliFacts echo{.id = "echo",
                                                   .kind = quarrow::records::CliKind::gemini,
                                                   .name = "Echo",
                                                   .title = "Echo CLI",
                                                   .product = "Echo",
                                                   .configured_path = &quarrow::records::CliPaths::gemini,
                                                   .reading_mode = "echo-reads",
                                                   .writing_mode = "echo-writes",
                                                   .full_access_mode = "echo-all",
                                                   .reuses_recorded_mode = true,
                                                   .takes_effort = false,
                                                   .review_kind = "note",
                                                   .output_confidence = "low",
                                                   .reviews_workspace = true,
                                                   .picks_speed = false,
                                                   .effort_follows_model = false};
  // The codex row is the real one, so the expectations below also depend on its facts.
  const quarrow::records::CliFacts* rows[] = {&quarrow::records::kCodexCli, &echo};
  Json contract = Json::parse(kContract);
  // Going through text gives the contract plain parsed JSON, whatever type the rows were built in.
  contract["clis"] = Json::parse(quarrow::commands::cli_rows_json(rows).dump());
  const std::string text = quarrow::shell::page_contract_typescript(contract);
  EXPECT_NE(text.find("export type CliId = 'codex' | 'echo';\nexport type CliKind = 'codex' | 'gemini';\n"),
            std::string::npos)
      << text;
  EXPECT_NE(
      text.find(
          "export interface CliRow {\n  id: CliId;\n  kind: CliKind;\n  effortFollowsModel: boolean;\n"),
      std::string::npos)
      << text;
  // The expected row puts id and kind first and the other keys in name order, so a new fact lands
  // in the middle of this string and not at its end.
  EXPECT_NE(
      text.find(
          "  { id: 'echo', kind: 'gemini', effortFollowsModel: false, fullAccessMode: 'echo-all', name: "
          "'Echo', outputConfidence: 'low', picksSpeed: false, product: 'Echo', readingMode: 'echo-reads', "
          "readsGoalCommand: false, reusesRecordedMode: true, reviewKind: 'note', reviewsWorkspace: true, "
          "takesEffort: false, title: 'Echo CLI', transportKind: '', writingMode: 'echo-writes' },\n"),
      std::string::npos)
      << text;
  // The codex row is checked by its tail alone: it has a transport where echo has an empty string.
  EXPECT_NE(text.find("transportKind: 'codex-app-server', writingMode: 'workspace-write' },\n"),
            std::string::npos)
      << text;
}

// Rows the page could not type, and a record that takes the rows' names.
TEST(PageContract, RefusesCliRowsItCannotType) {
  // The base row the cases below copy and then spoil in one respect.
  const Json row = Json::parse(R"({"id":"codex","kind":"codex","name":"Codex","takesEffort":true})");
  // Puts the rows into an otherwise good contract and expects a refusal. The dumped rows in the
  // message tell which case failed, and EXPECT lets the remaining cases run.
  const auto refused = [&](const Json& rows) {
    Json contract = Json::parse(kContract);
    contract["clis"] = rows;
    EXPECT_THROW(quarrow::shell::page_contract_typescript(contract), std::logic_error) << rows.dump();
  };
  // With no rows there would be no words to make the id and kind unions from.
  refused(Json::array());
  refused(Json::array({row, row}));  // one id twice
  Json other = row;
  // A different id keeps the duplicate check from being what refuses these rows.
  other["id"] = "claude";
  other.erase("name");
  refused(Json::array({row, other}));  // a key missing
  // Starts again from the base row, so the name erased above is back.
  other = row;
  other["id"] = "claude";
  other["takesEffort"] = "yes";
  // One CliRow interface covers all rows, so takesEffort can't be a boolean in the first and a
  // string in the second.
  refused(Json::array({row, other}));  // a fact of another type
  other = row;
  other.erase("kind");
  // A single row agrees with itself on its keys, so the missing kind is all that is left to
  // refuse.
  refused(Json::array({other}));
  Json nested = row;
  nested["modes"] = Json::array({"plan"});
  // Again a single row, refused for holding a list where the other facts are plain strings and
  // booleans.
  refused(Json::array({nested}));
  Json contract = Json::parse(kContract);
  contract["clis"] = Json::array({row});
  contract["records"]["CliRow"] = Json::array();
  // The record has to be reached from a reply to count: one that no command uses, such as Unused,
  // gets no interface and would not clash with the rows' own CliRow.
  contract["commands"][0]["reply"] = {{"record", "CliRow"}};
  EXPECT_THROW(quarrow::shell::page_contract_typescript(contract), std::logic_error);
}

// Every setting a fresh file holds, typed as the settings record, and only
// where the contract types that record.
TEST(PageContract, CarriesEverySettingsDefault) {
  const Json contract = Json::parse(quarrow::shell::page_contract_json());
  // Both sides are parsed values, so key order and spacing don't matter here.
  EXPECT_EQ(contract.at("settingsDefaults"),
            Json::parse(quarrow::records::serialize_app_settings(quarrow::records::app_settings_defaults())));
  const std::string text = quarrow::shell::page_contract_typescript(contract);
  const auto at = text.find("export const settingsDefaults: AppSettings = {\n");
  ASSERT_NE(at, std::string::npos) << text;
  // Cuts out the constant alone, so that a key found in the AppSettings interface can't pass for a
  // default. Nested objects close with a comma, so the first brace followed by a semicolon ends
  // the constant.
  const std::string block = text.substr(at, text.find("};\n", at) - at);
  // The line break and two spaces pin each key to the top level of the object; a key inside a
  // nested object would not match.
  for (const auto& [key, value] : contract.at("settingsDefaults").items())
    EXPECT_NE(block.find("\n  " + key + ": "), std::string::npos) << key;
  // Two values checked as written: a number without quotes, and a nested object kept on one line.
  EXPECT_NE(block.find("\n  modelChatContextTurnLimit: 4,\n"), std::string::npos) << block;
  EXPECT_NE(block.find("\n  cliPaths: { claude: 'auto', codex: 'auto', gemini: 'auto' },\n"),
            std::string::npos)
      << block;

  Json without = Json::parse(kContract);
  // The constant is declared as AppSettings, and the small contract has no such record, so the
  // generated file would name a type it doesn't declare.
  without["settingsDefaults"] = contract.at("settingsDefaults");
  EXPECT_THROW(quarrow::shell::page_contract_typescript(without), std::logic_error);
}

// The automation rule defaults and the goal-owner rows the page's stand-in
// applies, as the native side declares them.
TEST(PageContract, CarriesTheAutomationRuleDefaultsAndTheGoalOwnerRule) {
  const Json contract = Json::parse(quarrow::shell::page_contract_json());
  EXPECT_EQ(contract.at("automationRuleDefaults"),
            Json(quarrow::records::to_json_value(quarrow::automation::default_automation_rule_profile())));
  const Json& rule = contract.at("goalOwnerRule");
  EXPECT_EQ(rule.at("otherwise"), quarrow::automation::kGoalOwnerOtherwise);
  const auto rows = quarrow::automation::goal_owner_rows();
  // ASSERT, because the loop indexes both lists by the same i and must not run past the shorter
  // one.
  ASSERT_EQ(rule.at("rows").size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rule.at("rows")[i].at("cli"), rows[i].cli);
    // Words are compared by count; the generated text below shows the first gemini word, 'ui'.
    EXPECT_EQ(rule.at("rows")[i].at("words").size(), rows[i].words.size());
  }
  const std::string text = quarrow::shell::page_contract_typescript(contract);
  EXPECT_NE(text.find("export const automationRuleDefaults: AutomationRuleProfile = { "), std::string::npos);
  EXPECT_NE(text.find("maxRoundsPerGoal: 3,"), std::string::npos);
  // The leading brace closes a type written inline, so unlike the two defaults this constant needs
  // no record in the contract.
  EXPECT_NE(text.find("} = { otherwise: 'codex', rows: [{ cli: 'gemini', words: ['ui', "), std::string::npos)
      << text.substr(text.find("export const goalOwnerRule"));

  Json without = Json::parse(kContract);
  // As with the settings: AutomationRuleProfile is not among the small contract's records.
  without["automationRuleDefaults"] = contract.at("automationRuleDefaults");
  EXPECT_THROW(quarrow::shell::page_contract_typescript(without), std::logic_error);
}

// Both tables, each command once, every payload argument and answer with its shape.
TEST(PageContract, DescribesTheCoreAndTheShellCommands) {
  const Json contract = Json::parse(quarrow::shell::page_contract_json());
  const auto& commands = contract.at("commands");
  // Together with the unique names checked in the loop, the sum shows that no command is lost or
  // listed twice when the two tables are joined.
  ASSERT_EQ(commands.size(),
            quarrow::commands::command_table().size() + quarrow::shell::shell_command_table().size());
  std::set<std::string> names;
  for (const Json& command : commands) {
    const std::string name = command.at("name");
    EXPECT_TRUE(names.insert(name).second) << name;
    EXPECT_TRUE(command.contains("reply")) << name;
    for (const Json& arg : command.at("args")) {
      const bool from_call = arg.at("kind") == "app" || arg.at("kind") == "store";
      // Checks both directions: an app or store argument is supplied on the native side and must
      // have no shape, and any other argument must have one, or the page's call could not be
      // typed.
      EXPECT_EQ(arg.contains("shape"), !from_call) << name << " " << arg.at("key");
    }
  }
  EXPECT_TRUE(names.count("get_git_panel") && names.count("plugin:window|minimize"));
  EXPECT_TRUE(contract.at("records").contains("GitPanelData"));
  std::set<std::string> events;
  for (const Json& event : contract.at("events")) {
    EXPECT_TRUE(events.insert(event.at("name")).second) << event.at("name");
    // Every event's payload is a named record, not a bare scalar or list.
    EXPECT_TRUE(event.at("payload").contains("record")) << event.at("name");
  }
  EXPECT_EQ(events.size(), quarrow::commands::event_table().size());
  EXPECT_TRUE(events.count("stream-chunk") && events.count("runtime-log:session-exited"));
}

// Runs the real program and compares its output with what this process makes from its own tables,
// so both have to come from the same build. The only difference allowed is the closing line break.
TEST(PageContract, QuarrowInvokeDescribesItWithoutStartingTheCore) {
  quarrow_test::QuarrowInvoke invoke;
  auto described = invoke.run({"--describe"});
  ASSERT_EQ(described.exit_code, 0) << described.err;
  EXPECT_EQ(described.out, quarrow::shell::page_contract_json() + "\n");
  // The data folder must still be empty afterwards: describing the contract leaves no files
  // behind.
  EXPECT_TRUE(quarrow_test::folder_names(invoke.data_dir()).empty());
}

// The page's unit tests and type check read the committed file: it must be
// the one the tables make.
TEST(PageContract, CommittedFileIsTheOneTheTablesMake) {
  const std::string path = quarrow_test::source_dir() + "/web/src/lib/bridge/contract.gen.ts";
  // Binary mode keeps line endings as they are on disk, so a copy with CRLF counts as different.
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path << " is missing: run scripts/contract";
  std::stringstream committed;
  committed << in.rdbuf();
  // Takes the same route as the program's output: contract to JSON text, parsed again, then made
  // into TypeScript.
  const std::string made =
      quarrow::shell::page_contract_typescript(Json::parse(quarrow::shell::page_contract_json()));
  // A plain comparison inside EXPECT_TRUE keeps a failure to this message, where EXPECT_EQ would
  // print both files.
  EXPECT_TRUE(committed.str() == made) << path << " differs from the native tables: run scripts/contract";
}

}  // namespace
