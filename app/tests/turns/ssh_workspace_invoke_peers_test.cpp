// A hand-over, a Codex goal and the Codex listings of an SSH workspace as the
// page asks for them, through quarrow-invoke --session with the real CLIs on
// the loopback sshd's host: the source CLI's summary, the goal's turn and the
// listings come from there (the goal's command writes the host's mark); with
// the host unreachable they fail with ssh's words, and nothing starts or is
// written on this machine.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "codex_core.hpp"
#include "process/ssh_cli_host.hpp"
#include "records/record_kit.hpp"
#include "records/settings_records.hpp"
#include "support/time_bound.hpp"
#include "turns/cli_handoff.hpp"

namespace {

using namespace quarrow_test::peers;
using quarrow_test::kHostSide;
using quarrow_test::read_file;
using quarrow_test::side_mark_command;
using quarrow_test::SshCliHost;
namespace fs = std::filesystem;

// The hand-over text the fake model returns: the expected heading and six sections with one-letter
// bodies, enough to recognise it by its start.
const std::string kSummary =
    "## Previous Session Handoff\n### Current Goal\nG\n### Important Findings\nF\n### Changes Made\nC\n"
    "### Validation\nV\n### Remaining Work\nR\n### User Constraints\nU\n";

// The core of `cli` with the host's connection ("host") and one to a port
// nothing listens on ("gone") saved, and a workspace of each ("on-host",
// "unreachable") at one folder path.
struct SshTurnCore {
  // Builds the host and its connections first, because options() turns them into the settings the
  // core starts with. The folder and the workspace rows follow in the body, as they need the home
  // of the running core.
  SshTurnCore(const quarrow::test::SshServer& server, const FakeModels& fake, const std::string& cli,
              OfflineOptions home = {})
      : host(server),
        connections{host.connection("host"), host.unreachable("gone")},
        core(fake, cli, options(std::move(home))) {
    host.serve(core.home);
    // Both workspaces use this one path, and the loopback host shares the file system. A command
    // run on the wrong side would therefore leave its file here too, so the tests look at what a
    // file says and at the trace, not just at whether it exists.
    folder = core.home.home() + "/project";
    fs::create_directories(folder);
    Json rows = Json::array();
    // The two rows differ only in id, name and connection, so a different outcome comes from the
    // connection alone.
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
    // Saved through the session before a test sends anything, since requests name their workspace
    // by id. The check below is an EXPECT because gtest's ASSERT macros cannot be used in a
    // constructor.
    const Json saved = core.session->call("save_terminal_state", {{"state", state}});
    EXPECT_TRUE(saved.contains("result")) << saved.dump();
  }

  // Runs while core is still being initialised, so it may read host and connections but not core
  // or folder.
  ChatCoreOptions options(OfflineOptions home) const {
    Json saved = Json::array();
    // Goes through the records' own JSON writer, so the saved settings have the field names that
    // writer uses.
    for (const auto& c : connections) saved.push_back(Json::parse(quarrow::records::to_json_compact(c)));
    // This process's search path (the stand-ins first) and HOME, not the offline one's.
    const char* path = std::getenv("PATH");
    return {.home = std::move(home),
            .env = {{"PATH", path ? path : ""}, {"HOME", host.local_home()}},
            .settings = {{"sshConnections", saved}}};
  }

  // Asks for a hand-over from claude to codex; only the workspace varies. Returns the whole
  // answer, so the caller can look for either "result" or "error".
  Json handoff(const std::string& workspace_id) {
    const Json request = {{"terminalTabId", "tab-1"}, {"workspaceId", workspace_id}, {"projectRoot", folder},
                          {"projectName", "project"}, {"fromCli", "claude"},         {"toCli", "codex"}};
    return core.session->call("prepare_cli_handoff", {{"request", request}});
  }

  // The line OpenSSH prints when nothing listens on the port. Index 1 is the "gone" connection, so
  // the order in the constructor's list matters here.
  std::string refused() const {
    return "ssh: connect to host 127.0.0.1 port " + std::to_string(connections[1].port) +
           ": Connection refused";
  }

  // Members are initialised in this order, and core's options read the two above it. Moving core
  // up would have options() read members not yet built.
  SshCliHost host;
  std::vector<quarrow::process::SshConnectionConfig> connections;
  ChatCore core;
  std::string folder;
};

TEST(SshWorkspaceTurns, AHandoffAsksTheSourceCliOnTheHost) {
  REQUIRE_CLI(Cli::claude);
  quarrow::test::SshServer server;
  if (!server.skip_reason.empty()) GTEST_SKIP() << server.skip_reason;
  // The reply opens with a chatty line before the heading, to show that the summary is cut down to
  // start at the heading.
  START_FAKE(fake, (Json{{"anthropic_default", {{"text", "Here it is.\n" + kSummary}}}}));
  SshTurnCore ssh(server, fake, "claude");

  const Json done = ssh.handoff("on-host");
  ASSERT_TRUE(done.contains("result")) << done.dump() << ssh.core.session->errors();
  // rfind with position 0 matches only at the very start, so a result of 0 means the "Here it is."
  // line is gone.
  EXPECT_EQ(done["result"]["summary"].get<std::string>().rfind("## Previous Session Handoff", 0), 0u);
  // The prompt to the source CLI contains the heading too. The hand-over has already returned, so
  // its request was made and one second is ample.
  EXPECT_TRUE(fake.wait_for_model_request("anthropic", "Previous Session Handoff", 1s));
  EXPECT_FALSE(ssh.host.started_here()) << read_file(ssh.host.trace());

  const auto started = std::chrono::steady_clock::now();
  // Counted after the successful hand-over, so any further request can only belong to the
  // unreachable one.
  const std::size_t asked = fake.model_requests("anthropic").size();
  const Json failed = ssh.handoff("unreachable");
  EXPECT_EQ(failed.value("error", ""), ssh.refused()) << failed.dump();
  // Half the hand-over's limit tells a refusal passed on at once from a hand-over that merely ran
  // into its time limit.
  EXPECT_LT(std::chrono::steady_clock::now() - started,
            quarrow_test::half_of(std::chrono::milliseconds(quarrow::turns::kHandoffTimeLimitMs)));
  EXPECT_EQ(fake.model_requests("anthropic").size(), asked);
  EXPECT_FALSE(ssh.host.started_here()) << read_file(ssh.host.trace());
  EXPECT_TRUE(fs::is_empty(ssh.folder));
}

TEST(SshWorkspaceTurns, ACodexGoalRunsItsTurnOnTheHost) {
  REQUIRE_CLI(Cli::codex);
  quarrow::test::SshServer server;
  if (!server.skip_reason.empty()) GTEST_SKIP() << server.skip_reason;
  // The model's tool call has Codex run a command that writes side.txt; the content tells which
  // side ran it.
  const Json mark = {{"name", "exec_command"}, {"arguments", {{"cmd", side_mark_command("side.txt")}}}};
  // The first request is answered with the tool call and the second with the closing text. The
  // default covers further requests, should the goal go on to another turn.
  START_FAKE(fake, (Json{{"openai", {{{"tool_call", mark}}, text_reply("Side marked.")}},
                         {"openai_default", text_reply("Later turn.")}}));
  SshTurnCore ssh(server, fake, "codex");
  const Json on_host = {{"workspaceId", "on-host"}, {"projectRoot", ssh.folder}};

  ssh.core.send("tab-1", "g1", "/goal mark the side", on_host);
  const Json done = ssh.core.final_chunk("g1");
  ASSERT_TRUE(done.is_object()) << ssh.core.session->errors();
  EXPECT_EQ(done["exitCode"], 0) << done.dump();
  EXPECT_EQ(read_file(ssh.folder + "/side.txt"), kHostSide);
  EXPECT_FALSE(ssh.host.started_here()) << read_file(ssh.host.trace());

  // Removed so that the empty-folder check at the end speaks for the unreachable goal alone.
  fs::remove(ssh.folder + "/side.txt");
  const std::size_t asked = fake.model_requests("openai").size();
  // A fresh tab, so nothing left from the first goal in tab-1 can affect this one.
  ssh.core.send("tab-2", "g2", "/goal mark the side",
                {{"workspaceId", "unreachable"}, {"projectRoot", ssh.folder}});
  const Json failed = ssh.core.final_chunk("g2");
  ASSERT_TRUE(failed.is_object()) << ssh.core.session->errors();
  EXPECT_NE(failed["exitCode"], 0) << failed.dump();
  // Searched in the whole final chunk, so the test does not depend on which field carries ssh's
  // words.
  EXPECT_NE(failed.dump().find(ssh.refused()), std::string::npos) << failed.dump();
  EXPECT_EQ(fake.model_requests("openai").size(), asked);
  EXPECT_FALSE(ssh.host.started_here()) << read_file(ssh.host.trace());
  EXPECT_TRUE(fs::is_empty(ssh.folder));
}

// A chat turn's CLI and the git that shows its workspace in the prompt both
// run on the host.
TEST(SshWorkspaceTurns, AChatTurnAndItsWorkspaceContextComeFromTheHost) {
  REQUIRE_CLI(Cli::codex);
  quarrow::test::SshServer server;
  if (!server.skip_reason.empty()) GTEST_SKIP() << server.skip_reason;
  const Json mark = {{"name", "exec_command"}, {"arguments", {{"cmd", side_mark_command("side.txt")}}}};
  // Two replies are enough for a plain chat turn: the tool call, then the text after the command
  // ran.
  START_FAKE(fake, (Json{{"openai", {{{"tool_call", mark}}, text_reply("Side marked.")}}}));
  SshTurnCore ssh(server, fake, "codex");

  ssh.core.send("tab-1", "m1", "Mark the side", {{"workspaceId", "on-host"}, {"projectRoot", ssh.folder}});
  const Json done = ssh.core.final_chunk("m1");
  ASSERT_TRUE(done.is_object()) << ssh.core.session->errors();
  EXPECT_EQ(done["exitCode"], 0) << done.dump();
  EXPECT_EQ(read_file(ssh.folder + "/side.txt"), kHostSide);
  EXPECT_FALSE(ssh.host.started_here()) << read_file(ssh.host.trace());
  // side.txt shows only where the model's command ran. The git that reads the workspace for the
  // prompt is a separate process and needs its own check.
  EXPECT_FALSE(ssh.host.git_ran_here_in(ssh.folder));
}

// The MCP servers and the skills the host's Codex knows (a server of the
// host's configuration, a skill only the CLI's own listing names); this
// machine's Codex is never asked.
TEST(SshWorkspaceTurns, TheCodexListingsComeFromTheHost) {
  REQUIRE_CLI(Cli::codex);
  quarrow::test::SshServer server;
  if (!server.skip_reason.empty()) GTEST_SKIP() << server.skip_reason;
  // Nothing is scripted, as the listings are not expected to need a model's reply.
  START_FAKE(fake, Json::object());
  // The command is "true", which exits at once; the test needs the server's name in the listing,
  // not a working server.
  SshTurnCore ssh(server, fake, "codex",
                  {.codex_config_extra = "[mcp_servers.host-docs]\ncommand = \"true\"\n"});
  // Both listings take the workspace id, but the skills one also needs the CLI and the project
  // folder.
  const auto call = [&](const std::string& name, const std::string& workspace_id) {
    Json args = {{"workspaceId", workspace_id}};
    if (name == "get_cli_skills") args.update({{"cliId", "codex"}, {"projectRoot", ssh.folder}});
    return ssh.core.session->call(name, args);
  };
  // Collects the string values under key and passes over items without one, so an odd entry shows
  // up as a missing name instead of an exception.
  const auto names = [](const Json& items, const char* key) {
    std::vector<std::string> out;
    for (const auto& item : items)
      if (item.contains(key) && item[key].is_string()) out.push_back(item[key]);
    return out;
  };

  const Json mcp = call("list_codex_mcp_runtime_servers", "on-host");
  ASSERT_TRUE(mcp.contains("result")) << mcp.dump();
  // Compared as a whole list: an extra server from any other configuration would fail it, not just
  // a missing host-docs.
  EXPECT_EQ(names(mcp["result"]["data"], "name"), std::vector<std::string>{"host-docs"}) << mcp.dump();
  const Json skills = call("get_cli_skills", "on-host");
  ASSERT_TRUE(skills.contains("result")) << skills.dump();
  // Only membership is checked, since Codex may list further skills beside this one.
  EXPECT_THAT(names(skills["result"], "displayName"), testing::Contains("Skill Creator")) << skills.dump();

  // The error must be ssh's own, so an empty or local listing in its place would fail.
  EXPECT_EQ(call("list_codex_mcp_runtime_servers", "unreachable").value("error", ""), ssh.refused());
  EXPECT_FALSE(ssh.host.started_here()) << read_file(ssh.host.trace());
}

}  // namespace
