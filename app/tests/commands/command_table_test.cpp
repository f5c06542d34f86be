// The command table: exact names, the contract it prints, how the dispatcher's
// own tasks run, every argument's error texts, and the commands not built yet.

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "automation/jobs.hpp"
#include "automation/rule_profile.hpp"
#include "command_test_support.hpp"
#include "commands/command_runtime.hpp"
#include "commands/command_table.hpp"
#include "records/settings_records.hpp"

namespace quarrow::commands::testing {
namespace {

bool from_call(const ArgSpec& a) { return a.kind == ArgKind::App || a.kind == ArgKind::Store; }

// The contract is the table itself: every row with its arguments in order,
// and each key once per command.
TEST(CommandTable, ContractIsTheTableRowByRow) {
  const Json contract = Json::parse(command_contract_json()).at("commands");
  const auto table = command_table();
  ASSERT_EQ(contract.size(), table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    const CommandSpec& spec = table[i];
    const Json& row = contract[i];
    EXPECT_EQ(row["name"], spec.name);
    EXPECT_EQ(row["runs"], runs_as_text(spec.runs)) << spec.name;
    EXPECT_EQ(row["available"], spec.available) << spec.name;
    ASSERT_EQ(row["args"].size(), spec.args.size()) << spec.name;
    std::set<std::string> keys;
    for (std::size_t j = 0; j < spec.args.size(); ++j) {
      const ArgSpec& arg = spec.args[j];
      const Json& a = row["args"][j];
      EXPECT_EQ(a["key"], arg.key) << spec.name;
      EXPECT_EQ(a["kind"], arg_kind_text(arg.kind)) << spec.name;
      if (!from_call(arg)) {
        EXPECT_EQ(a["optional"], arg.optional) << spec.name << " " << arg.key;
      }
      if (arg.kind == ArgKind::Record) {
        EXPECT_FALSE(arg.record.empty()) << spec.name << " " << arg.key;
        EXPECT_EQ(a["record"], arg.record) << spec.name;
      }
      const std::string key = from_call(arg) ? "<" + std::string(arg.key) + ">" : std::string(arg.key);
      EXPECT_TRUE(keys.insert(key).second) << spec.name << " reads " << key << " twice";
    }
  }
}

// The commands whose tasks the dispatcher starts: the pickers, the code
// intelligence and the session history on the worker pool, the hand-over on
// the blocking pool; those that wait on other parties run on the outside pool
// (below), every other command inside its call.
TEST(CommandTable, OnlyTheDispatchersTasksRunOffTheCall) {
  const std::set<std::string> async = {"pick_workspace_folder",
                                       "pick_chat_attachments",
                                       "code_intel_definition",
                                       "code_intel_references",
                                       "list_workspace_sessions",
                                       "list_global_codex_sessions",
                                       "list_project_related_codex_sessions",
                                       "get_workspace_session_projection_summary",
                                       "archive_workspace_sessions",
                                       "unarchive_workspace_sessions",
                                       "delete_workspace_sessions"};
  const std::set<std::string> blocking = {"prepare_cli_handoff"};
  std::set<std::string> seen_async, seen_blocking;
  for (const auto& spec : command_table()) {
    if (spec.runs == RunsAs::Async) seen_async.emplace(spec.name);
    if (spec.runs == RunsAs::AsyncBlocking) seen_blocking.emplace(spec.name);
  }
  EXPECT_EQ(seen_async, async);
  EXPECT_EQ(seen_blocking, blocking);
}

// Each kind of call that may wait on another party runs off the call, in the
// lanes of its kind: the network's, a local program's, the files', a
// desktop service's, so a fetch, a hung git or a stalled listing never holds the
// user's own file work. What keeps terminals, state and settings answering
// runs inside its call.
TEST(CommandTable, CallsThatWaitOnOtherPartiesRunInTheirLanes) {
  const std::vector<std::tuple<const char*, RunsAs, std::vector<const char*>>> kinds = {
      {"git over the network", RunsAs::Network, {"fetch_git", "pull_git", "sync_git", "push_git"}},
      {"GitHub and provider HTTP",
       RunsAs::Network,
       {"get_github_issues", "get_github_pull_requests", "refresh_provider_models", "send_api_chat_message",
        "transcribe_audio"}},
      {"other servers and hosts", RunsAs::Network, {"send_test_email_notification", "test_ssh_connection"}},
      {"git runs, maybe over SSH",
       RunsAs::Programs,
       {"get_git_panel", "get_git_file_diff", "get_git_commit_details", "stage_git_file",
        "commit_git_changes", "get_git_push_preview"}},
      {"workspace and CLI folder files",
       RunsAs::Outside,
       {"read_workspace_preview_file", "write_workspace_preview_file", "read_external_absolute_file",
        "list_workspace_entries", "search_workspace_text", "get_cli_skills", "execute_acp_command",
        "runtime_log_detect_profiles", "create_workspace_file", "create_workspace_directory",
        "trash_workspace_item", "complete_folder_path", "local_usage_statistics"}},
      {"the state, a turn's start",
       RunsAs::Outside,
       {"load_app_state", "send_chat_message", "run_auto_orchestration"}},
      {"local programs that may stall",
       RunsAs::Programs,
       {"run_checks", "runtime_log_start", "detect_engines", "list_codex_mcp_runtime_servers",
        "get_acp_capabilities", "open_workspace_in", "open_external_url", "reveal_path_in_file_manager",
        "open_workspace_file"}},
      {"the credential store", RunsAs::Bus, {"update_settings"}},
  };
  for (const auto& [kind, runs, names] : kinds)
    for (const char* name : names) {
      const CommandSpec* spec = find_command(name);
      ASSERT_NE(spec, nullptr) << name;
      EXPECT_EQ(spec->runs, runs) << kind << ": " << name;
    }
  for (const char* name : {"write_pty_input", "ensure_pty_session", "resize_pty_session", "close_pty_session",
                           "get_settings", "load_terminal_state", "save_terminal_state",
                           "interrupt_chat_turn", "cancel_git_network", "cancel_workspace_calls"}) {
    const CommandSpec* spec = find_command(name);
    ASSERT_NE(spec, nullptr) << name;
    EXPECT_EQ(spec->runs, RunsAs::Sync) << name;
  }
}

// A call into a folder a dead mount may never answer is refused at a limit:
// every files row that names a folder has one, but those bounded otherwise.
TEST(CommandTable, CallsIntoFoldersHaveAnAnswerLimit) {
  const std::set<std::string_view> bounded_otherwise = {
      "load_app_state",          // its git probe's limit, and the stored state
      "send_chat_message",       // answers once the turn starts; the turn has its own limits
      "run_auto_orchestration",  // a run, ended by its cancel
      "local_usage_statistics",  // reads the CLIs' logs, not the workspace
  };
  const std::set<std::string_view> folder_keys = {"projectRoot",  "path",  "directoryPath",
                                                  "relativePath", "roots", "workspacePath"};
  for (const CommandSpec& spec : command_table()) {
    if (spec.runs != RunsAs::Outside || bounded_otherwise.count(spec.name)) continue;
    const bool names_a_folder = std::any_of(spec.args.begin(), spec.args.end(), [&](const ArgSpec& arg) {
      return folder_keys.count(arg.key) > 0;
    });
    if (names_a_folder) EXPECT_GT(spec.answer_limit.count(), 0) << spec.name;
  }
  EXPECT_EQ(find_command("list_workspace_entries")->answer_limit, kFolderCallLimit);
  EXPECT_EQ(find_command("search_workspace_text")->answer_limit, kFolderWalkLimit);
}

// A call's group is its kind and the workspace it names, so one workspace's
// stuck calls never fill another's lanes, and a call that names none has a
// lane of its own command; a files call into a workspace runs in the lane of
// the top folder it goes into, and its refusal names what it went into.
TEST(CommandTable, ALaneIsTheKindTheWorkspaceAndTheTopFolder) {
  const struct {
    const char* command;
    Json payload;
    const char* group;
    const char* lane;
    const char* folder;
  } cases[] = {
      {"get_git_panel", {{"projectRoot", "/a"}, {"workspaceId", "w"}}, "programs:/a", "programs:/a", "/a"},
      {"get_git_panel", {{"workspaceId", "w"}}, "programs:w", "programs:w", ""},
      {"get_git_panel", {{"projectRoot", ""}, {"workspaceId", "w"}}, "programs:w", "programs:w", ""},
      {"read_workspace_preview_file",
       {{"projectRoot", "/a"}, {"relativePath", "x"}},
       "outside:/a",
       "outside:/a//x",
       "/a/x"},
      {"list_workspace_entries",
       {{"projectRoot", "/a"}, {"relativePath", "mnt/deep/er"}},
       "outside:/a",
       "outside:/a//mnt",
       "/a/mnt/deep/er"},
      {"write_workspace_preview_file",
       {{"projectRoot", "/a"}, {"relativePath", "/mnt/f.txt"}},
       "outside:/a",
       "outside:/a//mnt",
       "/a/mnt/f.txt"},
      {"list_workspace_entries", {{"projectRoot", "/a"}}, "outside:/a", "outside:/a", "/a"},
      {"search_workspace_files", {{"projectRoot", "/a"}, {"query", "q"}}, "outside:/a", "outside:/a", "/a"},
      {"fetch_git", {{"projectRoot", "/b"}}, "network:/b", "network:/b", "/b"},
      {"list_codex_mcp_runtime_servers", Json::object(), "programs:list_codex_mcp_runtime_servers",
       "programs:list_codex_mcp_runtime_servers", ""},
      {"update_settings", {{"settings", Json::object()}}, "bus:update_settings", "bus:update_settings", ""},
      {"read_external_absolute_file",
       {{"path", "/m/x"}},
       "outside:read_external_absolute_file",
       "outside:read_external_absolute_file",
       "/m/x"},
  };
  for (const auto& c : cases) {
    const CommandSpec* spec = find_command(c.command);
    ASSERT_NE(spec, nullptr) << c.command;
    const CallLane lane = call_lane(*spec, c.payload);
    EXPECT_EQ(lane.group, c.group) << c.command << " " << c.payload.dump();
    EXPECT_EQ(lane.lane, c.lane) << c.command << " " << c.payload.dump();
    EXPECT_EQ(lane.folder, c.folder) << c.command << " " << c.payload.dump();
  }
}

class CommandNames : public DispatcherTest {};

TEST_F(CommandNames, MatchOnlyTheWholeExactName) {
  std::set<std::string_view> seen;
  for (const auto& spec : command_table()) {
    EXPECT_TRUE(seen.insert(spec.name).second) << spec.name;
    EXPECT_EQ(find_command(spec.name), &spec);
    std::string name(spec.name);
    std::string upper = name;
    upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
    for (const std::string& near :
         {upper, " " + name, name + " ", name.substr(0, name.size() - 1), name + "s"}) {
      EXPECT_EQ(find_command(near), nullptr) << "'" << near << "'";
    }
  }
  // A name outside the table is dropped unanswered.
  bool answered = false;
  PageCall call{"Get_settings", Json::object(), AnswerOnce([&](CallAnswer) { answered = true; })};
  EXPECT_FALSE(dispatcher().dispatch_command(std::move(call)));
  EXPECT_FALSE(answered);
  EXPECT_EQ(command_not_found_text("Get_settings"), "Command Get_settings not found");
}

// A value every reader of the kind accepts, and one it refuses with its reason.
struct KindCase {
  Json good;
  Json bad;
  std::string reason;  // "{record}" stands for the record's name
};

const KindCase& kind_case(const ArgSpec& a) {
  using Key = std::pair<ArgKind, bool>;  // kind, optional
  static const std::map<Key, KindCase> cases = {
      {{ArgKind::String, false}, {"", 5, "invalid type: integer `5`, expected a string"}},
      {{ArgKind::String, true}, {nullptr, false, "invalid type: boolean `false`, expected a string"}},
      {{ArgKind::Bool, false}, {false, "true", "invalid type: string \"true\", expected a boolean"}},
      {{ArgKind::Bool, true}, {nullptr, 1, "invalid type: integer `1`, expected a boolean"}},
      {{ArgKind::I32, false}, {-1, 2147483648LL, "invalid value: integer `2147483648`, expected i32"}},
      {{ArgKind::U32, false}, {0, -1, "invalid value: integer `-1`, expected u32"}},
      {{ArgKind::U32, true}, {nullptr, 4294967296LL, "invalid value: integer `4294967296`, expected u32"}},
      {{ArgKind::U64, true}, {nullptr, 2.5, "invalid type: floating point `2.5`, expected u64"}},
      {{ArgKind::StringList, false}, {Json::array(), "a", "invalid type: string \"a\", expected a sequence"}},
      {{ArgKind::Record, false}, {nullptr, "x", "invalid type: string \"x\", expected struct {record}"}},
      {{ArgKind::Record, true}, {nullptr, 7, "invalid type: integer `7`, expected struct {record}"}},
  };
  auto it = cases.find(Key{a.kind, a.optional});
  if (it == cases.end()) {
    ADD_FAILURE() << "no case for the kind of " << a.key << ": add one";
    static const KindCase none{};
    return none;
  }
  return it->second;
}

// Records that stand before another argument need a value that reads.
Json good_value(const ArgSpec& a) {
  if (a.kind == ArgKind::Record && !a.optional) {
    if (a.record == "AcpCommand") return Json::array({"help", Json::array(), "/help"});
    if (a.record == "TrashedItems") return Json{{"items", Json::array()}};
    if (a.record == "AppSettings")
      return Json::parse(records::serialize_app_settings(records::app_settings_defaults()));
    if (a.record == "AutomationJobDraft")
      return Json::parse(records::to_json_compact(automation::AutomationJobDraft{}));
    if (a.record == "AutomationRuleProfile")
      return Json::parse(records::to_json_compact(automation::default_automation_rule_profile()));
    if (a.record == "AutomationWorkflowDraft")
      return Json{{"workspaceId", "w"},
                  {"projectRoot", "/p"},
                  {"projectName", "P"},
                  {"name", "n"},
                  {"nodes", Json::array()}};
    if (a.record == "PersistedTerminalState")
      return Json{
          {"workspaces", Json::array()}, {"terminalTabs", Json::array()}, {"chatSessions", Json::object()}};
    ADD_FAILURE() << "no readable value for record " << a.record;
  }
  return kind_case(a).good;
}

std::string reason_for(const ArgSpec& a) {
  std::string reason = kind_case(a).reason;
  if (auto at = reason.find("{record}"); at != std::string::npos) reason.replace(at, 8, a.record);
  return reason;
}

class CommandArguments : public DispatcherTest {};

// For every argument of every command: all arguments before it well formed and
// all after it bad, the call names this argument alone, with the exact text.
TEST_F(CommandArguments, EachCommandReportsTheFirstBadArgumentWithItsText) {
  for (const auto& spec : command_table()) {
    std::string name(spec.name);
    for (std::size_t i = 0; i < spec.args.size(); ++i) {
      const ArgSpec& arg = spec.args[i];
      if (from_call(arg)) continue;
      Json payload = Json::object();
      for (std::size_t j = 0; j < i; ++j) {
        const ArgSpec& before = spec.args[j];
        if (!from_call(before)) payload[std::string(before.key)] = good_value(before);
      }
      for (std::size_t j = i + 1; j < spec.args.size(); ++j) {
        const ArgSpec& after = spec.args[j];
        if (!from_call(after)) payload[std::string(after.key)] = kind_case(after).bad;
      }
      std::string key(arg.key);
      std::string prefix = "invalid args `" + key + "` for command `" + name + "`: ";
      if (!arg.optional) {
        CallAnswer missing = call(name, payload);
        EXPECT_FALSE(missing.resolved) << name << " " << key;
        EXPECT_EQ(missing.text, prefix + "command " + name + " missing required key " + key);
      }
      payload[key] = kind_case(arg).bad;
      CallAnswer wrong = call(name, payload);
      EXPECT_FALSE(wrong.resolved) << name << " " << key;
      EXPECT_EQ(wrong.text, prefix + reason_for(arg));
    }
  }
}

class UnavailableCommands : public DispatcherTest {};

// A command not built yet reads its arguments as the built one will, then
// answers its fixed text and does nothing else.
TEST_F(UnavailableCommands, ReadTheirArgumentsThenAnswerTheirText) {
  std::vector<std::string> names;
  for (const auto& spec : command_table())
    if (!spec.available) names.emplace_back(spec.name);
  std::cout << "not available yet:";
  for (const auto& n : names) std::cout << " " << n;
  std::cout << "\n";

  // Every row of the table is built now; a row added as a stub again is
  // checked here with the arguments its built form will read.
  const std::vector<std::pair<std::string, Json>> calls = {};
  EXPECT_TRUE(names.empty());
  for (const auto& [name, payload] : calls) {
    ASSERT_NE(std::find(names.begin(), names.end(), name), names.end())
        << name << " is built now: pick another";
    CallAnswer answer = call(name, payload);
    EXPECT_FALSE(answer.resolved) << name;
    EXPECT_EQ(answer.text, name + " is not available yet");
  }
  EXPECT_TRUE(events_->events().empty());
}

}  // namespace
}  // namespace quarrow::commands::testing

namespace quarrow::commands::testing {
namespace {

// A save of a record the page edits names the version it was made on ("revision", or a file's
// "baseVersion"), so the owner merges it or refuses it instead of writing over another page's
// save. The saves below take no record a page edits whole, each for its reason; a new save
// command fails here until it names its version or its reason.
TEST(CommandTable, EverySaveNamesTheVersionItWasMadeOn) {
  const std::map<std::string_view, std::string_view> no_version = {
      {"update_chat_message_stream", "a running turn's own progress, written by its recorder"},
      {"update_chat_message_blocks", "a running turn's own blocks, written by its recorder"},
      {"save_generated_image_artifact", "a new file beside the reply, never an edit"},
      {"save_text_to_downloads", "a new file in the downloads folder, never an edit"},
      {"set_tab_tool_approval_mode", "one word of a tab's memory, the last choice is the one"},
      {"update_automation_goal_rule_config", "no page edits it; refused while the goal runs"},
      {"write_pty_input", "keystrokes, no record"},
  };
  std::set<std::string_view> seen;
  for (const CommandSpec& spec : command_table()) {
    const std::string_view name = spec.name;
    const bool saves = name.starts_with("update_") || name.starts_with("save_") || name.starts_with("set_") ||
                       name.starts_with("write_");
    if (!saves) continue;
    const bool versioned = std::any_of(spec.args.begin(), spec.args.end(), [](const ArgSpec& a) {
      return a.key == "revision" || a.key == "baseVersion";
    });
    if (versioned) {
      EXPECT_FALSE(no_version.contains(name)) << name << " names its version: its row here goes";
      continue;
    }
    EXPECT_TRUE(no_version.contains(name)) << name << " saves without naming the version it was made on";
    seen.insert(name);
  }
  for (const auto& [name, why] : no_version) EXPECT_TRUE(seen.contains(name)) << name << " is no such save";
}

}  // namespace
}  // namespace quarrow::commands::testing
