// A repository and CLI folders whose files are links to /dev/zero and FIFOs
// with no writer, read through quarrow-invoke as the page reads them: every
// command answers, passes over what it cannot read the way it passes over an
// unreadable file, and stays small.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "support/programs.hpp"

namespace quarrow::commands::testing {
namespace {

using Json = nlohmann::json;
using quarrow_test::write_file;

// Parent folders come first because mkfifo creates only the last path component. With no writer on
// the other end, an ordinary blocking open for reading would wait forever.
void fifo(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

// Reads through this link never reach end of file, so a reader that wants the whole content would
// grow without bound.
void zero_link(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::filesystem::create_symlink("/dev/zero", path);
}

class HostileFiles : public ::testing::Test {
 protected:
  // Declared first because the initializers of project and home call it, and members are
  // initialized in declaration order.
  quarrow_test::QuarrowInvoke invoke;
  std::string project = invoke.project_dir();
  std::string home = invoke.root() + "/home";

  void SetUp() override {
    zero_link(project + "/.claude/skills/zero/SKILL.md");
    fifo(project + "/.claude/skills/pipe/SKILL.md");
    std::filesystem::create_directories(project + "/.claude/skills/plain");
    write_file(project + "/.claude/skills/plain/SKILL.md", "Plain skill.\n");
    zero_link(project + "/CLAUDE.md");
    fifo(project + "/AGENTS.md");
    zero_link(project + "/package.json");
    write_file(project + "/pom.xml", "<project/>\n");
    fifo(project + "/notes.log");
    // The target is relative, so it resolves beside the link, to the FIFO just made.
    std::filesystem::create_symlink("notes.log", project + "/pipe-link");
    ASSERT_EQ(quarrow_test::run_child({"/usr/bin/git", "init", "-q", project}, {}, invoke.root()).exit_code,
              0);

    fifo(home + "/.claude/projects/-p/session.jsonl");
    zero_link(home + "/.codex/sessions/2025/01/01/rollout-a.jsonl");
    fifo(home + "/.gemini/tmp/h/chats/session-1.json");
    zero_link(home + "/.gemini/tmp/h/chats/session-2.json");
  }

  // The command's run; it must end and stay below 100 MB resident.
  quarrow_test::ChildRun run(const std::string& name, const Json& args) {
    // The limit is 102400 KiB. EXPECT rather than ASSERT lets the result still reach the caller.
    auto run = invoke.call(name, args.dump());
    EXPECT_LT(run.max_rss_kib, 100 * 1024) << name;
    return run;
  }
  // A failed command yields a null Json instead of parsing its output. Null has size 0, so the
  // size assertions in the test then stop it before indexing.
  Json ok(const std::string& name, const Json& args) {
    auto got = run(name, args);
    EXPECT_EQ(got.exit_code, 0) << name << ": " << got.err;
    return got.exit_code == 0 ? Json::parse(got.out) : Json();
  }
};

TEST_F(HostileFiles, AreSkippedAsUnreadable) {
  const Json skills = ok("get_cli_skills", {{"cliId", "claude"}, {"projectRoot", project}});
  ASSERT_EQ(skills.size(), 3u) << skills.dump();
  // Unreadable skills stay in the list, in name order, with a null description.
  for (const auto& [i, name, description] :
       {std::tuple{0, "pipe", Json()}, std::tuple{1, "plain", Json("Plain skill.")},
        std::tuple{2, "zero", Json()}}) {
    EXPECT_EQ(skills[i]["name"], name);
    EXPECT_EQ(skills[i]["description"], description) << name;
  }

  const Json memory = ok("execute_acp_command",
                         {{"command", {{"kind", "memory"}, {"args", Json::array()}, {"rawInput", "/memory"}}},
                          {"cliId", "claude"}});
  // The 12 is the length of the placeholder "(unreadable)" itself: ten letters and two
  // parentheses.
  EXPECT_EQ(memory["output"], "CLAUDE.md (12 chars):\n(unreadable)\n\nAGENTS.md (12 chars):\n(unreadable)");

  const Json profiles = ok("runtime_log_detect_profiles", {{"workspaceId", "unsaved"}});
  // Only pom.xml is a regular file here; package.json links to /dev/zero and adds no profile.
  ASSERT_EQ(profiles.size(), 1u) << profiles.dump();
  EXPECT_EQ(profiles[0]["id"], "java-maven");

  // Calls run, not ok, because exit code 1 is the expected answer.
  auto preview =
      run("read_workspace_preview_file", {{"projectRoot", project}, {"relativePath", "notes.log"}});
  EXPECT_EQ(preview.exit_code, 1);
  EXPECT_EQ(preview.err, "Not a regular file.\n");

  const Json panel = ok("get_git_panel", {{"projectRoot", project}});
  // The quotes in the needle make it match a whole JSON string, not part of a longer path.
  EXPECT_NE(panel.dump().find("\"pipe-link\""), std::string::npos) << panel.dump();

  const Json usage = ok("local_usage_statistics", {{"scope", "all"}, {"dateRange", "all"}});
  EXPECT_EQ(usage["totalSessions"], 0) << usage.dump();
}

}  // namespace
}  // namespace quarrow::commands::testing
