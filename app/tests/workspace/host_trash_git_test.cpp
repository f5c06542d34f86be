// A host's trash beneath a workspace that is a git work tree: what is thrown
// away there never reaches git, a listing or a search.

#include <gtest/gtest.h>

#include <filesystem>

#include "process/child_process.hpp"
#include "ssh_workspace_fixture.hpp"
#include "workspace/file_name_search.hpp"
#include "workspace/workspace_items.hpp"
#include "workspace/workspace_tree.hpp"

namespace quarrow::workspace {
namespace {

// Adds a git command to the workspace fixture. It works straight on the local folder root_, while
// the calls under test go through remote(), so git judges their effect independently.
class HostTrashGit : public SshWorkspaceTest {
 protected:
  std::string git(std::vector<std::string> args) const {
    process::LaunchSpec spec;
    spec.program = "git";
    // The name and address are set for each call, so the commit does not depend on the machine's
    // git settings.
    spec.args = {"-C", root_, "-c", "user.name=t", "-c", "user.email=t@t"};
    spec.args.insert(spec.args.end(), args.begin(), args.end());
    auto ran = process::run_to_completion(spec, quarrow_test::kTestRun);
    // A failed command marks the test as failed but does not stop it; if git could not be run, the
    // caller gets empty text.
    EXPECT_TRUE(ran.ok() && ran->exit_code == 0) << (ran.ok() ? ran->stderr_bytes : ran.error());
    return ran.ok() ? ran->stdout_bytes : "";
  }
};

}  // namespace

TEST_F(HostTrashGit, ATrashedIgnoredFileStaysOutOfGitListingsAndSearch) {
  // Only .gitignore and a.txt get committed. Since creds.env is ignored, moving it away changes no
  // tracked file, and the status below must be empty unless the trash itself shows up.
  make_workspace({{"w/.gitignore", "creds.env\n"}, {"w/creds.env", "SECRET=1\n"}, {"w/a.txt", "a\n"}});
  git({"init", "-q"});
  git({"add", "-A"});
  git({"commit", "-q", "-m", "start"});

  auto trashed = trash_target_workspace_item(remote(), "creds.env");
  ASSERT_TRUE(trashed.ok()) << trashed.error();
  EXPECT_EQ(git({"status", "--porcelain", "--untracked-files=all"}), "");
  git({"add", "-A"});
  // Compares the index with the last commit, so any output would be a file the second add had
  // staged.
  EXPECT_EQ(git({"diff", "--cached", "--name-only"}), "") << "a stage-all took the trash";

  auto listed = list_target_workspace_entries(remote(), "");
  ASSERT_TRUE(listed.ok()) << listed.error();
  for (const auto& e : *listed) EXPECT_EQ(e.path.find(".quarrow-trash"), std::string::npos) << e.path;
  // The trashed file was the only one with creds in its name, so a hit could only come from the
  // trash.
  auto found = search_target_workspace_files(remote(), "creds");
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_TRUE(found->empty()) << found->front().relative_path;

  // Thrown away twice: one entry in the exclude file.
  std::filesystem::create_directory(root_ + "/d");
  ASSERT_TRUE(trash_target_workspace_item(remote(), "d").ok());
  EXPECT_EQ(git({"status", "--porcelain", "--untracked-files=all"}), "");
  const std::string exclude = quarrow_test::read_file(root_ + "/.git/info/exclude");
  // The first and the last occurrence must be at the same place, which rules out a second entry
  // after the second trashing.
  EXPECT_EQ(exclude.find(".quarrow-trash/"), exclude.rfind(".quarrow-trash/")) << exclude;
}

}  // namespace quarrow::workspace
