// The panel and the overview of one repository read locally and, through the
// loopback sshd, on an SSH target; the answers differ only where the remote
// forms are meant to.

#include <gtest/gtest.h>

#include <filesystem>

#include "git/git_fixture.hpp"
#include "git/git_log.hpp"
#include "git/git_panel.hpp"
#include "process/ssh_fixture.hpp"

namespace quarrow::git {
namespace {

using quarrow_test::Repo;

class GitRemote : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<test::SshServer>(); }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override {
    if (!server_->skip_reason.empty()) GTEST_SKIP() << server_->skip_reason;
  }
  static process::WorkspaceTarget remote(const std::string& root) {
    return process::RemoteTarget{root, server_->key_login(server_->user)};
  }
  static std::unique_ptr<test::SshServer> server_;
};
std::unique_ptr<test::SshServer> GitRemote::server_;

// A repository with an upstream and every kind of change, names included.
void fill(const Repo& repo, const Repo& origin) {
  repo.write("gone.txt", "g\n");
  repo.write("old name.txt", "1\n2\n3\n4\n5\n");
  repo.write("both.txt", "a\n");
  repo.write("ü.txt", "u\n");
  repo.git({"add", "-A"});
  repo.git({"commit", "-q", "-m", "base"});
  repo.git({"remote", "add", "origin", "file://" + origin.path()});
  repo.git({"push", "-q", "-u", "origin", "main"});
  repo.commit("both.txt", "a\nb\n", "ahead");
  repo.commit("more.txt", "1\n", "");  // an empty subject
  repo.write("both.txt", "a\nb\nc\n");
  repo.git({"mv", "old name.txt", "new -> name.txt"});
  repo.git({"rm", "-q", "gone.txt"});
  repo.write("ü.txt", "u\nv\n");
  repo.write("crlf.txt", "a\r\nb\r\nc");
  repo.write("line\nfeed.txt", "x\ny\n");
  repo.write("zero.bin", std::string("a\n\0b\n", 5));
  repo.write(" a blank.txt", "1\n");
}

TEST_F(GitRemote, PanelAndOverviewAgreeWithTheLocalOnes) {
  Repo origin(true, "origin.git");
  Repo repo;
  fill(repo, origin);
  const process::WorkspaceTarget here = process::LocalTarget{repo.path()};
  const process::WorkspaceTarget there = remote(repo.path());

  // The panel: untracked files count no lines on an SSH host.
  GitPanelData expected = parse_git_status(here);
  ASSERT_EQ(expected.file_status, "8 files changed");
  for (auto& f : expected.unstaged_files)
    if (f.status == "added") f.additions = 0;
  EXPECT_EQ(records::to_json_compact(parse_git_status(there)), records::to_json_compact(expected));

  // The overview's script counts them there, a file holding a zero byte as 0,
  // and leaves out commits without a subject.
  auto local_overview = git_overview_on_target(here);
  auto remote_overview = git_overview_on_target(there);
  ASSERT_TRUE(local_overview.ok()) << local_overview.error();
  ASSERT_TRUE(remote_overview.ok()) << remote_overview.error();
  GitOverviewResponse want = *local_overview;
  for (auto& f : want.panel.unstaged_files)
    if (f.path == "zero.bin") f.additions = 0;
  auto drop_empty = [](std::vector<GitLogEntry>& entries) {
    std::erase_if(entries, [](const GitLogEntry& e) { return e.summary.empty(); });
  };
  drop_empty(want.log.entries);
  drop_empty(want.log.ahead_entries);
  want.log.total = want.log.entries.size();
  EXPECT_EQ(want.log.ahead, 2u);
  EXPECT_EQ(want.log.upstream, "origin/main");
  EXPECT_EQ(records::to_json_compact(*remote_overview), records::to_json_compact(want));
}

TEST_F(GitRemote, FoldersThatAreNoRepository) {
  quarrow_test::TempDir plain("quarrow-git-plain");
  const std::string root = std::filesystem::canonical(plain.path()).string();
  const GitPanelData none{false, "", "No repository", {}, {}, {}};
  EXPECT_EQ(parse_git_status(remote(root)), none);
  auto overview = git_overview_on_target(remote(root));
  ASSERT_TRUE(overview.ok()) << overview.error();
  EXPECT_EQ(*overview, (GitOverviewResponse{none, GitLogResponse{}}));

  auto missing = git_overview_on_target(remote(root + "/no-such-folder"));
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("no-such-folder"), std::string::npos) << missing.error();
}

}  // namespace
}  // namespace quarrow::git
