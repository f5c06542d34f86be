// A hand-over and a Codex goal of an SSH workspace as the page sends them,
// through quarrow-invoke --session with the real CLIs on the loopback sshd's
// host: the source CLI's summary and the goal's turn run there (the goal's
// command writes the host's mark); with the host unreachable both fail with
// ssh's words, and nothing starts or is written on this machine.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "codex_core.hpp"
#include "process/ssh_cli_host.hpp"
#include "records/record_kit.hpp"
#include "records/settings_records.hpp"

namespace {

using namespace quarrow_test::peers;
using quarrow_test::kHostSide;
using quarrow_test::read_file;
using quarrow_test::side_mark_command;
using quarrow_test::SshCliHost;
namespace fs = std::filesystem;

// What the fake model answers as the source CLI's summary. The one-letter bodies carry no meaning;
// the tests look at the heading only.
const std::string kSummary =
    "## Previous Session Handoff\n### Current Goal\nG\n### Important Findings\nF\n### Changes Made\nC\n"
    "### Validation\nV\n### Remaining Work\nR\n### User Constraints\nU\n";

// The core of `cli` with the host's connection ("host") and one to a port
// nothing listens on ("gone") saved, and a workspace of each ("on-host",
// "unreachable") at one folder path.
struct SshTurnCore {
  // Initialisation runs host, connections, core, and each step uses the one before. The body then
  // points the host at the core's home, creates the project folder and saves both workspaces, so a
  // test can send as soon as the constructor returns.
  SshTurnCore(const quarrow::test::SshServer& server, const FakeModels& fake, const std::string& cli)
      : host(server),
        connections{host.connection("host"), host.unreachable("gone")},
        core(fake, cli, options()) {
    host.serve(core.home);
    // One directory serves as rootPath and remotePath of both workspaces. Since the host is this
    // same machine, a stray local run would write here, which the empty-folder checks rely on.
    folder = core.home.home() + "/project";
    fs::create_directories(folder);
    Json rows = Json::array();
    for (const auto& [id, connection] : {std::pair{"on-host", "host"}, std::pair{"unreachable", "gone"}})
      rows.push_back({{"id", id},
                      {"name", id},
                      {"rootPath", folder},
                      {"locationKind", "ssh"},
                      {"connectionId", connection},
                      {"remotePath", folder},
                      {"branch", "workspace"},
                      {"currentWriter", cli},
                      {"activeAgent", cli},
                      {"dirtyFiles", 0},
                      {"failingChecks", 0},
                      {"lastSnapshot", nullptr}});
    const Json state = {{"workspaces", rows},
                        {"terminalTabs", Json::array()},
                        {"activeTerminalTabId", nullptr},
                        {"chatSessions", Json::object()}};
    // The workspaces must be stored before the first request, which refers to them by id. A failed
    // save is reported but does not stop the constructor.
    const Json saved = core.session->call("save_terminal_state", {{"state", state}});
    EXPECT_TRUE(saved.contains("result")) << saved.dump();
  }

  // Called from the initializer of core, so it depends on host and connections being complete and
  // must not touch core or folder.
  ChatCoreOptions options() const {
    Json saved = Json::array();
    for (const auto& c : connections) saved.push_back(Json::parse(quarrow::records::to_json_compact(c)));
    // This process's search path (the stand-ins first) and HOME, not the offline one's.
    const char* path = std::getenv("PATH");
    return {.env = {{"PATH", path ? path : ""}, {"HOME", host.local_home()}},
            .settings = {{"sshConnections", saved}}};
  }

  // The direction is fixed, claude to codex, so the claude side is the one asked for a summary.
  // Success arrives under "result", failure under "error".
  Json handoff(const std::string& workspace_id) {
    const Json request = {{"terminalTabId", "tab-1"}, {"workspaceId", workspace_id}, {"projectRoot", folder},
                          {"projectName", "project"}, {"fromCli", "claude"},         {"toCli", "codex"}};
    return core.session->call("prepare_cli_handoff", {{"request", request}});
  }

  // Must equal ssh's message to the letter, as the hand-over test compares with it exactly. The
  // port is taken from the second connection, "gone".
  std::string refused() const {
    return "ssh: connect to host 127.0.0.1 port " + std::to_string(connections[1].port) +
           ": Connection refused";
  }

  // Keep host and connections above core: C++ initialises members in declaration order, whatever
  // the constructor's list says.
  SshCliHost host;
  std::vector<quarrow::process::SshConnectionConfig> connections;
  ChatCore core;
  std::string folder;
};

TEST(SshWorkspaceTurns, AHandoffAsksTheSourceCliOnTheHost) {
  REQUIRE_CLI(Cli::claude);
  quarrow::test::SshServer server;
  if (!server.skip_reason.empty()) GTEST_SKIP() << server.skip_reason;
  // Puts a sentence before the heading, so the check on the summary's start fails if the reply is
  // passed on unchanged.
  START_FAKE(fake, (Json{{"anthropic_default", {{"text", "Here it is.\n" + kSummary}}}}));
  SshTurnCore ssh(server, fake, "claude");

  const Json done = ssh.handoff("on-host");
  ASSERT_TRUE(done.contains("result")) << done.dump() << ssh.core.session->errors();
  EXPECT_EQ(done["result"]["summary"].get<std::string>().rfind("## Previous Session Handoff", 0), 0u);
  // Confirms that the summary was really requested from the model, by finding the heading in the
  // prompt.
  EXPECT_TRUE(fake.wait_for_model_request("anthropic", "Previous Session Handoff", 1s));
  EXPECT_FALSE(ssh.host.started_here()) << read_file(ssh.host.trace());

  const auto started = std::chrono::steady_clock::now();
  // The baseline for the failing half: an unreachable host must leave this count as it is.
  const std::size_t asked = fake.model_requests("anthropic").size();
  const Json failed = ssh.handoff("unreachable");
  EXPECT_EQ(failed.value("error", ""), ssh.refused()) << failed.dump();
  // Inside the hand-over's own limit of 180 s.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(90));
  EXPECT_EQ(fake.model_requests("anthropic").size(), asked);
  EXPECT_FALSE(ssh.host.started_here()) << read_file(ssh.host.trace());
  EXPECT_TRUE(fs::is_empty(ssh.folder));
}

TEST(SshWorkspaceTurns, ACodexGoalRunsItsTurnOnTheHost) {
  REQUIRE_CLI(Cli::codex);
  quarrow::test::SshServer server;
  if (!server.skip_reason.empty()) GTEST_SKIP() << server.skip_reason;
  // Scripted as the model's tool call, so the file is written by Codex's own command execution, on
  // whichever side Codex runs.
  const Json mark = {{"name", "exec_command"}, {"arguments", {{"cmd", side_mark_command("side.txt")}}}};
  // The two "openai" replies make up the goal's first turn; later requests get the default text,
  // so a goal that continues still has an answer.
  START_FAKE(fake, (Json{{"openai", {{{"tool_call", mark}}, text_reply("Side marked.")}},
                         {"openai_default", text_reply("Later turn.")}}));
  SshTurnCore ssh(server, fake, "codex");
  const Json on_host = {{"workspaceId", "on-host"}, {"projectRoot", ssh.folder}};

  ssh.core.send("tab-1", "g1", "/goal mark the side", on_host);
  const Json done = ssh.core.final_chunk("g1");
  ASSERT_TRUE(done.is_object()) << ssh.core.session->errors();
  EXPECT_EQ(done["exitCode"], 0) << done.dump();
  // The file's text, not its presence, proves the side, because both sides see the same folder.
  EXPECT_EQ(read_file(ssh.folder + "/side.txt"), kHostSide);
  EXPECT_FALSE(ssh.host.started_here()) << read_file(ssh.host.trace());

  // Without this the first goal's file would make the final is_empty check fail.
  fs::remove(ssh.folder + "/side.txt");
  const std::size_t asked = fake.model_requests("openai").size();
  // The same goal text as before, in an unused tab; the workspace is what makes it fail.
  ssh.core.send("tab-2", "g2", "/goal mark the side",
                {{"workspaceId", "unreachable"}, {"projectRoot", ssh.folder}});
  const Json failed = ssh.core.final_chunk("g2");
  ASSERT_TRUE(failed.is_object()) << ssh.core.session->errors();
  // A goal that cannot start still ends with a final chunk, so the page gets a failing exit code
  // and ssh's words instead of waiting.
  EXPECT_NE(failed["exitCode"], 0) << failed.dump();
  EXPECT_NE(failed.dump().find(ssh.refused()), std::string::npos) << failed.dump();
  EXPECT_EQ(fake.model_requests("openai").size(), asked);
  EXPECT_FALSE(ssh.host.started_here()) << read_file(ssh.host.trace());
  EXPECT_TRUE(fs::is_empty(ssh.folder));
}

}  // namespace
