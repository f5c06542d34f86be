// The pickers, skills and in-app commands end to end: the built
// quarrow-invoke, one program start per call, the real CLIs on its PATH.

#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>
#include "peers/offline_invoke.hpp"
#include "peers/peer_support.hpp"
#include "support/programs.hpp"

namespace quarrow::catalog {
namespace {

using Json = nlohmann::json;
using namespace quarrow_test::peers;

// Each call starts the program anew against the same offline home, so files persist between calls
// while session settings do not.
class AcpInvoke : public testing::Test {
 protected:
  OfflineHome offline{1};  // nothing listens there: no call asks a model
  quarrow_test::QuarrowInvoke invoke;

  void SetUp() override { use_offline_home(invoke, offline); }

  // A failed run is recorded with its error text and gives a null value, so the test continues and
  // later checks on the answer fail as well.
  Json ok(const std::string& name, const Json& args) {
    auto run = invoke.call(name, args.dump());
    EXPECT_EQ(run.exit_code, 0) << name << ": " << run.err;
    return run.exit_code == 0 ? Json::parse(run.out) : Json();
  }
  Json command(const std::string& cli, const std::string& kind, std::vector<std::string> args = {}) {
    // The keys are those the page sends. The raw input leaves the arguments out; they travel in
    // args.
    return ok("execute_acp_command",
              {{"command", {{"kind", kind}, {"args", args}, {"rawInput", "/" + kind}}}, {"cliId", cli}});
  }
};

TEST_F(AcpInvoke, CapabilitiesOfTheRealCodexAndGemini) {
  for (Cli cli : {Cli::codex, Cli::gemini})
    if (!cli_program(cli)) FAIL() << missing_cli_text(cli);
  const Json codex = ok("get_acp_capabilities", {{"cliId", "codex"}});
  const Json sandbox = codex["permissions"];
  // The size is asserted first because the loop indexes three entries.
  ASSERT_EQ(sandbox["options"].size(), 3u) << codex.dump();
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(sandbox["options"][i]["value"],
              (std::vector<std::string>{"read-only", "workspace-write", "danger-full-access"}[i]));
    // The built-in sandbox modes have the same names in the same order, so the source and the note
    // are what show that the real help output was read.
    EXPECT_EQ(sandbox["options"][i]["source"], "runtime");
  }
  EXPECT_EQ(sandbox["note"], "Mapped to Codex exec sandbox modes detected from local help output.");

  const Json gemini = ok("get_acp_capabilities", {{"cliId", "gemini"}});
  std::vector<std::string> modes;
  for (const auto& option : gemini["permissions"]["options"]) {
    modes.push_back(option["value"]);
    EXPECT_EQ(option["source"], "runtime");
  }
  EXPECT_EQ(modes, (std::vector<std::string>{"default", "auto_edit", "yolo", "plan"}));
  EXPECT_EQ(gemini["effort"]["supported"], false);
  EXPECT_EQ(gemini["cliId"], "gemini");
}

TEST_F(AcpInvoke, CommandsAndTheSessionThatLivesInMemory) {
  const Json gemini = ok("get_acp_commands", {{"cliId", "gemini"}});
  // The list leaves out what the CLI cannot run: the help names 15 commands and marks 3 of them
  // for gemini, which leaves 12.
  ASSERT_EQ(gemini.size(), 12u);
  EXPECT_EQ(gemini.back()["kind"], "memory");
  EXPECT_EQ(gemini.back()["argsHint"], nullptr);
  // An id in the wrong case is no error; it gets an empty list.
  EXPECT_EQ(ok("get_acp_commands", {{"cliId", "Codex"}}), Json::array());

  const std::string help = command("gemini", "help")["output"];
  std::size_t unavailable = 0;
  for (std::size_t at = help.find(" (not available)"); at != std::string::npos;
       at = help.find(" (not available)", at + 1)) {
    ++unavailable;
    const std::size_t end = at + std::string(" (not available)").size();
    // The marker must close its line, at a line break or at the end of the text.
    EXPECT_TRUE(end == help.size() || help[end] == '\n');
  }
  EXPECT_EQ(unavailable, 3u);

  auto run = invoke.call(
      "execute_acp_command",
      R"({"command":{"kind":"model","args":["gpt-5.4"],"rawInput":"/model gpt-5.4"},"cliId":"codex"})");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The raw text is compared, not parsed JSON, so the key order and the final line break are fixed
  // too. The request says cliId while the side effect says cli_id.
  EXPECT_EQ(run.out,
            "{\"success\":true,\"output\":\"Model for codex set to: gpt-5.4\",\"sideEffects\":[{\"type\":"
            "\"modelChanged\",\"cli_id\":\"codex\",\"model\":\"gpt-5.4\"}]}\n");
  // The model set by the previous call is gone, because that program has ended and its session
  // with it.
  run = invoke.call("get_acp_session", "{}");
  EXPECT_EQ(
      run.out,
      "{\"model\":{},\"permissionMode\":{},\"effortLevel\":null,\"planMode\":false,\"fastMode\":false}\n");

  // The argument readers of the table: the first bad key is named.
  run = invoke.call("execute_acp_command", R"({"command":{"kind":"plan","args":[]}})");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.err.find("invalid args `command` for command `execute_acp_command`"), std::string::npos)
      << run.err;
}

TEST_F(AcpInvoke, ClaudeSkillsOfAProject) {
  const std::string project = offline.workspace();
  // Both roots hold a skill directory of the same name, and the project's skill has to win. The
  // notes text has no front matter, so its name can only come from its directory.
  for (const auto& [root, name, text] :
       {std::tuple{project, "review", "---\nname: review\ndescription: Project review\n---\n"},
        std::tuple{offline.home(), "review", "---\nname: Review\ndescription: User review\n---\n"},
        std::tuple{offline.home(), "notes", "Takes notes."}}) {
    const std::string dir = root + "/.claude/skills/" + name;
    std::filesystem::create_directories(dir);
    quarrow_test::write_file(dir + "/SKILL.md", text);
  }
  const Json skills =
      ok("get_cli_skills", {{"cliId", "claude"}, {"projectRoot", project}, {"workspaceId", nullptr}});
  // Three files were written but two skills are listed, since the duplicate is dropped. The size
  // is asserted before the entries are indexed.
  ASSERT_EQ(skills.size(), 2u) << skills.dump();
  EXPECT_EQ(skills[0]["name"], "notes");
  EXPECT_EQ(skills[0]["source"], "user");
  EXPECT_EQ(skills[1]["name"], "review");
  EXPECT_EQ(skills[1]["description"], "Project review");
  EXPECT_EQ(skills[1]["source"], "project");
  // The path is the skill's directory, not the SKILL.md inside it.
  EXPECT_EQ(skills[1]["path"], project + "/.claude/skills/review");
  // A project with Claude skills gives none for gemini. The workspace id is left out here and null
  // above; both forms are accepted.
  EXPECT_EQ(ok("get_cli_skills", {{"cliId", "gemini"}, {"projectRoot", project}}), Json::array());
}

}  // namespace
}  // namespace quarrow::catalog
