// What a repository's own config and hooks make Quarrow run, with the real
// program: a read (the panel, a diff, the log, the state, the watch) sets off
// none of its programs, an action the user asks for runs them as a shell
// would and fails in their words, and a failed read is never a clean tree.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "git/git_fixture.hpp"
#include "peers/invoke_session.hpp"
#include "process/git_command.hpp"
#include "support/programs.hpp"
#include "support/silent_host.hpp"
#include "support/wait.hpp"

namespace quarrow::git {
namespace {

using namespace std::chrono_literals;
using quarrow_test::QuarrowInvoke;
using quarrow_test::Repo;
using Json = nlohmann::json;

// A repository whose own config names a program for every hook git offers a
// read: an fsmonitor hook, a clean and smudge filter, a textconv, an external
// diff and a signature program; each writes its name into ran.log.
class TrappedRepo {
 public:
  TrappedRepo() {
    repo.commit(".gitattributes", "* filter=trap diff=trap\n", "attributes");
    repo.commit("a.txt", "one\n", "first");
    const std::string log = repo.top() + "/ran.log";
    auto program = [&](const std::string& name, const std::string& then) {
      const std::string path = repo.top() + "/" + name;
      quarrow_test::write_file(path, "#!/bin/sh\necho " + name + " >> '" + log + "'\n" + then + "\n");
      std::filesystem::permissions(path, std::filesystem::perms::owner_all);
      return path;
    };
    repo.git({"config", "core.fsmonitor", program("fsmonitor", "exit 1")});
    repo.git({"config", "filter.trap.clean", program("clean", "exec cat")});
    repo.git({"config", "filter.trap.smudge", program("smudge", "exec cat")});
    repo.git({"config", "diff.trap.textconv", program("textconv", "exec cat \"$1\"")});
    repo.git({"config", "diff.external", program("external", "exit 0")});
    repo.git({"config", "log.showSignature", "true"});
    repo.git({"config", "gpg.program", program("gpg", "exit 1")});
    // Changed, with a stat git has not seen: a status reads the file again.
    repo.write("a.txt", "two\n");
    (void)ran();  // setting up ran some of them
  }
  // The programs that ran since the last call.
  std::string ran() {
    const std::string path = repo.top() + "/ran.log";
    std::string text = quarrow_test::read_file(path);
    std::filesystem::remove(path);
    return text;
  }
  Repo repo;
};

TEST(RepositoryPrograms, NoReadRunsThemAndAnActionRunsThemAsAShellWould) {
  TrappedRepo trapped;
  // The trap holds: git run as a shell runs it does set them off.
  trapped.repo.git({"status", "--porcelain"});
  trapped.repo.git({"diff"});
  EXPECT_NE(trapped.ran(), "") << "the fixture sets nothing off";

  QuarrowInvoke invoke;
  const std::string root = trapped.repo.path();
  const std::string head = trapped.repo.head();
  const std::vector<std::pair<const char*, Json>> reads = {
      {"get_git_panel", {{"projectRoot", root}}},
      {"get_git_file_diff", {{"projectRoot", root}, {"path", "a.txt"}}},
      {"get_git_log", {{"projectRoot", root}}},
      {"get_git_overview", {{"projectRoot", root}}},
      {"get_git_commit_details", {{"projectRoot", root}, {"commitHash", head}}},
      {"get_git_commit_history", {{"projectRoot", root}}},
      {"list_git_branches", {{"projectRoot", root}}},
      {"load_app_state", {{"projectRoot", root}, {"refreshRuntime", false}}},
      {"list_workspace_entries", {{"projectRoot", root}}},
      {"get_workspace_file_index", {{"projectRoot", root}}},
  };
  for (const auto& [name, args] : reads) {
    const auto answer = invoke.call(name, args.dump());
    EXPECT_EQ(answer.exit_code, 0) << name << ": " << answer.err;
    EXPECT_EQ(trapped.ran(), "") << name << " ran the repository's programs";
  }
  // The watch follows the tree for a page, with its own reads.
  {
    quarrow_test::peers::InvokeSession session(invoke.env(), invoke.project_dir());
    const auto watched = session.answer(session.send("watch_work_tree", {{"projectRoot", root}}), 30s);
    ASSERT_TRUE(watched && watched->contains("result")) << (watched ? watched->dump() : "unanswered");
    // The watch walks the tree first: write until it has seen a change.
    bool seen = false;
    for (int i = 0; i < 40 && !seen; ++i) {
      trapped.repo.write("b.txt", std::to_string(i) + "\n");
      seen = session
                 .wait_event(
                     "work-tree-changed", [](const Json&) { return true; }, 500ms)
                 .has_value();
    }
    EXPECT_TRUE(seen) << "the watch saw no change";
  }
  EXPECT_EQ(trapped.ran(), "") << "the watch ran the repository's programs";

  // A commit the user asks for stages through the clean filter, as git in a shell would.
  const auto committed = invoke.call(
      "commit_git_changes", Json{{"projectRoot", root}, {"message", "m"}, {"stageAll", true}}.dump());
  EXPECT_EQ(committed.exit_code, 0) << committed.err;
  EXPECT_NE(trapped.ran().find("clean"), std::string::npos);
}

// A status git refuses is the panel's failure in git's words, never "No changes".
TEST(RepositoryPrograms, ADamagedIndexShowsGitsError) {
  Repo repo;
  repo.commit("a.txt", "one\n", "first");
  quarrow_test::write_file(repo.file(".git/index"), "DIRC garbage that is no index");
  QuarrowInvoke invoke;
  const auto panel = invoke.call("get_git_panel", Json{{"projectRoot", repo.path()}}.dump());
  EXPECT_NE(panel.exit_code, 0) << panel.out;
  EXPECT_NE(panel.err.find("index"), std::string::npos) << panel.err;
  EXPECT_EQ(panel.out.find("No changes"), std::string::npos) << panel.out;
}

// A commit a pre-commit hook refuses fails with what the hook said.
TEST(RepositoryPrograms, ARefusedCommitSaysWhatItsHookSaid) {
  Repo repo;
  repo.commit("a.txt", "one\n", "first");
  repo.write("a.txt", "two \n");
  const std::string hook = repo.file(".git/hooks/pre-commit");
  quarrow_test::write_file(hook, "#!/bin/sh\necho 'a.txt:1: trailing whitespace.' >&2\nexit 1\n");
  std::filesystem::permissions(hook, std::filesystem::perms::owner_all);
  QuarrowInvoke invoke;
  const auto committed = invoke.call(
      "commit_git_changes", Json{{"projectRoot", repo.path()}, {"message", "m"}, {"stageAll", true}}.dump());
  EXPECT_NE(committed.exit_code, 0);
  EXPECT_NE(committed.err.find("a.txt:1: trailing whitespace."), std::string::npos) << committed.err;
}

// git's own ssh gives up on a host that accepts and never speaks as Quarrow's
// ssh does, at its connect timeout, not at the network idle limit.
TEST(RepositoryPrograms, APushToASilentSshRemoteFailsAtTheConnectTimeout) {
  quarrow_test::SilentHost host;
  Repo repo;
  repo.commit("a.txt", "one\n", "first");
  repo.git({"remote", "add", "origin", "ssh://me@127.0.0.1:" + std::to_string(host.port()) + "/srv/r.git"});
  QuarrowInvoke invoke;
  const auto start = std::chrono::steady_clock::now();
  const auto pushed = invoke.call(
      "push_git", Json{{"projectRoot", repo.path()}, {"remote", "origin"}, {"targetBranch", "main"}}.dump());
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_NE(pushed.exit_code, 0);
  EXPECT_EQ(host.accepted(), 1u);
  EXPECT_NE(pushed.err.find("timed out"), std::string::npos) << pushed.err;
  EXPECT_LT(took, process::kGitNetworkIdle / 2) << "waited for the idle limit";
}

}  // namespace
}  // namespace quarrow::git
