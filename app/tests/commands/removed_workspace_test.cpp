// A workspace the user removed, still named by what the page or a job sends:
// an SSH workspace whose folder path is also a folder of this machine. Every
// door that takes its id refuses with the removal's words, and nothing runs or
// is written here (no ssh, no CLI, no git, the local file unchanged, nothing
// trashed). The same folder with no id stays the local folder it is.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "peers/invoke_session.hpp"
#include "platform/content_hash.hpp"
#include "support/programs.hpp"
#include "support/stand_ins.hpp"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using quarrow_test::peers::InvokeSession;
namespace fs = std::filesystem;

// Both rootPath and remotePath hold a folder that really exists on this machine. Code that ignored
// locationKind or the removal would therefore find something to read, write or run in, and the
// tests would see it.
Json workspace_row(const std::string& folder) {
  return {{"id", "remote"},         {"name", "remote"},     {"rootPath", folder}, {"locationKind", "ssh"},
          {"connectionId", "c1"},   {"remotePath", folder}, {"branch", "main"},   {"currentWriter", "codex"},
          {"activeAgent", "codex"}, {"dirtyFiles", 0},      {"failingChecks", 0}, {"lastSnapshot", nullptr}};
}

Json state_with(const Json& workspaces) {
  return {{"state",
           {{"workspaces", workspaces},
            {"terminalTabs", Json::array()},
            {"activeTerminalTabId", nullptr},
            {"chatSessions", Json::object()}}}};
}

// What would start here if any door ran the workspace on this machine; each
// stand-in notes the folder it started in. (This machine's own CLI detection
// and the state's git probe start some of them elsewhere.)
constexpr const char* kHere[] = {"ssh", "git", "codex", "claude", "gemini", "login-shell"};

struct RemovedWorkspace : ::testing::Test {
  void SetUp() override {
    // The settings keep connection c1, the one workspace_row names, through every test. A refusal
    // therefore can't come from a missing connection, and the undone removal has a host to go to.
    // The root path is pasted into the JSON unescaped, so it must hold no quote or backslash.
    quarrow_test::write_file(
        invoke.data_dir() + "/settings.json",
        R"({"projectRoot":")" + invoke.root() +
            R"(","sshConnections":[{"id":"c1","name":"box","host":"127.0.0.1","port":22,)"
            R"("username":"me","authMode":"agent","createdAt":"x","updatedAt":"y"}]})");
    // The write door sends the version of exactly this text as its baseVersion, so the two must
    // change together. Otherwise a version conflict could answer in place of the removal.
    quarrow_test::write_file(folder() + "/a.txt", "old\n");
    // The script appends, so a program started several times leaves one line per start. It then
    // exits with 1, so no caller gets a working tool from it.
    for (const char* program : kHere) stand_ins.add(program, "pwd >> \"$PIDS.cwd\"\nexit 1");
    // A terminal or the run console here would start the user's shell.
    invoke.env()["SHELL"] = invoke.root() + "/stand-ins/login-shell";
    // Built only now because it takes the environment, which must already hold SHELL.
    session = std::make_unique<InvokeSession>(invoke.env(), invoke.root());
    // The removal is the difference between two saves. If this first one failed, the second would
    // take nothing away and the id would be merely unknown, so both are asserted.
    ASSERT_TRUE(session->call("save_terminal_state", state_with(Json::array({workspace_row(folder())})))
                    .contains("result"));
    // The removal, as the page's delete saves it: the list without it.
    ASSERT_TRUE(session->call("save_terminal_state", state_with(Json::array())).contains("result"));
  }

  std::string folder() const { return invoke.project_dir(); }
  // The path must match the "$PIDS.cwd" that the scripts from SetUp write to. The result is the
  // text of that file, one starting folder per line.
  std::string started_in(const std::string& program) const {
    return quarrow_test::read_file(invoke.root() + "/stand-ins/pids-" + program + ".cwd");
  }
  // Sends the removed id together with the existing local folder, so a door that dropped the id
  // and fell back on projectRoot would succeed and be caught. The argument is a copy the caller
  // never sees change. An empty {} arrives as null and becomes an object at the first assignment.
  Json on_it(Json args) const {
    args["workspaceId"] = "remote";
    args["projectRoot"] = folder();
    return args;
  }
  // For the commands that take their arguments as one record under "request": the id and folder go
  // inside that record, not beside it.
  Json request_on_it(Json request) const { return {{"request", on_it(std::move(request))}}; }

  quarrow_test::QuarrowInvoke invoke;
  quarrow_test::StandIns stand_ins{invoke};
  std::unique_ptr<InvokeSession> session;
};

TEST_F(RemovedWorkspace, EveryDoorRefusesAndNothingRunsOrIsWrittenHere) {
  // Saving a job for the removed workspace is still accepted; the refusal is expected when a run
  // is asked for. The schedule matches every minute.
  const Json job =
      session->call("create_automation_job", {{"job", on_it({{"projectName", "remote"},
                                                             {"name", "nightly"},
                                                             {"goal", "g"},
                                                             {"expectedOutcome", "o"},
                                                             {"cronExpression", "* * * * *"}})}});
  // The table below reads the id out of this const answer, where looking up a missing key is
  // undefined, so the test has to stop here on an error.
  ASSERT_TRUE(job.contains("result")) << job.dump();
  // The smallest workflow: node A is both the entry and the only node. The extra braces around it
  // make "nodes" an array holding one object.
  const Json workflow = session->call("create_automation_workflow",
                                      {{"workflow", on_it({{"projectName", "remote"},
                                                           {"name", "flow"},
                                                           {"entryNodeId", "A"},
                                                           {"cronExpression", "* * * * *"},
                                                           {"nodes",
                                                            {{{"id", "A"},
                                                              {"label", "A"},
                                                              {"goal", "g"},
                                                              {"expectedOutcome", "o"},
                                                              {"executionMode", "inherit"},
                                                              {"permissionProfile", "inherit"}}}}})}});
  ASSERT_TRUE(workflow.contains("result")) << workflow.dump();

  // Shared by send_chat_message and run_auto_orchestration. With writeMode true and planMode
  // false, a quiet folder can't be put down to a turn that was only asked to read or plan.
  const Json chat = {{"cliId", "claude"}, {"terminalTabId", "t1"}, {"assistantMessageId", "m1"},
                     {"prompt", "hi"},    {"projectName", "p"},    {"writeMode", true},
                     {"planMode", false}, {"fastMode", false}};
  // The doors learn of the workspace in different ways: by id and folder, by id alone, by id with
  // the folder as cwd, or, for the two runs made from a saved job and workflow, only through the
  // record their id points to. A new command that takes a workspace id belongs in this table.
  const std::pair<const char*, Json> doors[] = {
      {"write_workspace_preview_file", on_it({{"relativePath", "a.txt"},
                                              {"content", "new\n"},
                                              {"baseVersion", quarrow::content_version("old\n")}})},
      {"trash_workspace_item", on_it({{"relativePath", "a.txt"}})},
      {"create_workspace_file", on_it({{"relativePath", "b.txt"}})},
      {"create_workspace_directory", on_it({{"relativePath", "d"}})},
      {"list_workspace_entries", on_it({{"relativePath", ""}})},
      {"read_workspace_preview_file", on_it({{"relativePath", "a.txt"}})},
      {"search_workspace_text",
       on_it({{"query", "old"}, {"caseSensitive", false}, {"wholeWord", false}, {"isRegex", false}})},
      {"get_git_panel", on_it({})},
      {"commit_git_changes", on_it({{"message", "m"}, {"stageAll", true}})},
      {"discard_git_file", on_it({{"path", "a.txt"}})},
      {"send_chat_message", request_on_it(chat)},
      {"run_auto_orchestration", request_on_it(chat)},
      {"prepare_cli_handoff",
       request_on_it(
           {{"terminalTabId", "t1"}, {"projectName", "p"}, {"fromCli", "claude"}, {"toCli", "codex"}})},
      {"ensure_pty_session",
       {{"request",
         {{"terminalTabId", "t1"},
          {"workspaceId", "remote"},
          {"cwd", folder()},
          {"cols", 80},
          {"rows", 24}}}}},
      {"runtime_log_start", {{"workspaceId", "remote"}, {"profileId", "p"}, {"commandOverride", "true"}}},
      {"list_workspace_sessions", {{"workspaceId", "remote"}}},
      {"delete_workspace_sessions", {{"workspaceId", "remote"}, {"sessionIds", {"s1"}}}},
      {"create_automation_run_from_job", {{"request", {{"jobId", job["result"]["id"]}}}}},
      {"create_automation_workflow_run", {{"request", {{"workflowId", workflow["result"]["id"]}}}}},
      {"create_automation_run",
       request_on_it({{"projectName", "p"}, {"goals", {{{"goal", "g"}, {"expectedOutcome", "o"}}}}})},
  };
  for (const auto& [name, args] : doors) {
    const Json answer = session->call(name, args);
    // An answer with no error reads as "", which lacks the words and fails with the door's name.
    // EXPECT lets the remaining doors still be tried.
    EXPECT_NE(answer.value("error", "").find("工作区已删除"), std::string::npos)
        << name << ": " << answer.dump();
  }

  // The cards say so before anyone presses run.
  for (const char* list : {"list_automation_jobs", "list_automation_workflows"}) {
    const Json listed = session->call(list, Json::object());
    // One job and one workflow were created above, so each list holds a single row, and row 0
    // below is that one.
    ASSERT_EQ(listed["result"].size(), 1u) << list << ": " << listed.dump();
    EXPECT_NE(listed["result"][0].value("workspaceRemoved", "").find("工作区已删除"), std::string::npos)
        << list << ": " << listed.dump();
  }
  // The refused run requests must leave no run record behind either, not even a failed one.
  const Json runs = session->call("list_automation_runs", Json::object());
  EXPECT_EQ(runs["result"], Json::array()) << runs.dump();

  // ssh may not start at all. The other programs may start elsewhere, so for them only the folder
  // they started in counts.
  EXPECT_EQ(stand_ins.started("ssh"), 0u);
  for (const char* program : kHere)
    EXPECT_EQ(started_in(program).find(folder()), std::string::npos) << program << " started in the folder";
  // Covers the write, trash and discard doors at once, as each was aimed at a.txt; the next two
  // checks cover the create doors.
  EXPECT_EQ(quarrow_test::read_file(folder() + "/a.txt"), "old\n");
  EXPECT_FALSE(fs::exists(folder() + "/b.txt"));
  EXPECT_FALSE(fs::exists(folder() + "/d"));
  const std::string trashed = invoke.xdg_data_home() + "/Trash/files";
  // The order matters: is_empty throws on a path that doesn't exist, and a trash folder that was
  // never made is a pass.
  EXPECT_TRUE(!fs::exists(trashed) || fs::is_empty(trashed));
}

TEST_F(RemovedWorkspace, TheSameFolderWithNoIdIsStillThisMachinesFolder) {
  // Same projectRoot as in the refused calls, but with an empty id: the removal belongs to the id
  // and must not block the path.
  const Json listed = session->call("list_workspace_entries",
                                    {{"projectRoot", folder()}, {"relativePath", ""}, {"workspaceId", ""}});
  ASSERT_TRUE(listed.contains("result")) << listed.dump();
  EXPECT_NE(listed["result"].dump().find("a.txt"), std::string::npos) << listed.dump();
}

TEST_F(RemovedWorkspace, AnUndoneRemovalIsTheWorkspaceAgain) {
  // Saves the same row under the same id, which has to lift the refusal that SetUp's second save
  // brought about.
  ASSERT_TRUE(session->call("save_terminal_state", state_with(Json::array({workspace_row(folder())})))
                  .contains("result"));
  // Named again, it is the host's workspace: resolution reaches for ssh instead of refusing.
  const Json answer = session->call("list_workspace_entries", on_it({{"relativePath", ""}}));
  EXPECT_EQ(answer.value("error", "").find("工作区已删除"), std::string::npos) << answer.dump();
  EXPECT_GE(stand_ins.started("ssh"), 1u) << answer.dump();
}

}  // namespace
