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
#include "git/trapped_repo.hpp"
#include "peers/invoke_session.hpp"
#include "process/git_command.hpp"
#include "support/programs.hpp"
#include "support/silent_host.hpp"
#include "support/wait.hpp"

namespace quarrow::git {
namespace {

using namespace std::chrono_literals;
using quarrow_test::HookPlace;
using quarrow_test::QuarrowInvoke;
using quarrow_test::Repo;
using quarrow_test::TrappedRepo;
using Json = nlohmann::json;

// Every place a repository's hooks may stand, each with the whole fixture:
// a read (the panel, a diff, the log, the state, the watch) sets off none of
// its programs, nor of its submodule, and writes no index that would; a
// commit the user asks for runs its hooks and filters as git in a shell does.
TEST(RepositoryPrograms, NoReadRunsThemAndAnActionRunsThemAsAShellWould) {
  for (const HookPlace place :
       {HookPlace::git_hooks, HookPlace::hooks_path, HookPlace::included_hooks_path}) {
    SCOPED_TRACE(static_cast<int>(place));
    TrappedRepo trapped(place);
    // The trap holds: git run as a shell runs it does set them off.
    trapped.repo.git({"status", "--porcelain"});
    trapped.repo.git({"diff"});
    // What the outer repository's options cannot reach: the submodule's own diff.
    trapped.repo.git({"diff", "--no-ext-diff", "--no-textconv"});
    const std::string shell_ran = trapped.ran();
    for (const char* program : {"clean", "post-index-change", "nested-clean", "nested-external"})
      EXPECT_NE(shell_ran.find(program), std::string::npos) << program << " is no trap: " << shell_ran;
    trapped.look_changed();

    QuarrowInvoke invoke;
    const std::string root = trapped.repo.path();
    const std::string head = trapped.repo.head();
    const std::vector<std::pair<const char*, Json>> reads = {
        {"get_git_panel", {{"projectRoot", root}}},
        {"get_git_file_diff", {{"projectRoot", root}, {"path", "a.txt"}}},
        {"get_git_file_diff", {{"projectRoot", root}, {"path", "nest"}}},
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
    // The submodule's new commit is an entry of the panel, not looked into.
    const auto panel = invoke.call("get_git_panel", Json{{"projectRoot", root}}.dump());
    EXPECT_NE(panel.out.find("\"nest\""), std::string::npos) << panel.out;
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

    // A commit the user asks for runs its hook and stages through the clean
    // filter, as git in a shell would.
    const auto committed = invoke.call(
        "commit_git_changes", Json{{"projectRoot", root}, {"message", "m"}, {"stageAll", true}}.dump());
    EXPECT_EQ(committed.exit_code, 0) << committed.err;
    const std::string commit_ran = trapped.ran();
    EXPECT_NE(commit_ran.find("pre-commit"), std::string::npos) << commit_ran;
    EXPECT_NE(commit_ran.find("clean"), std::string::npos) << commit_ran;
  }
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
