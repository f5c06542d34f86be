// Fetch, pull, push and sync: the argument lists as a table, then their
// effects in real bare repositories over file:// and ssh:// (loopback sshd).

#include <gtest/gtest.h>

#include "git/git_fixture.hpp"
#include "git/git_remotes.hpp"
#include "git/git_runner.hpp"
#include "process/ssh_fixture.hpp"
#include "support/programs.hpp"

namespace quarrow::git {
namespace {

using quarrow_test::Repo;
using Args = std::vector<std::string>;

std::string joined(const Expected<Args>& args) {
  if (!args) return "error: " + args.error();
  std::string out;
  for (const auto& a : *args) out += (out.empty() ? "" : ",") + a;
  return out;
}

TEST(GitRemotes, ArgumentLists) {
  const std::optional<std::string> none;
  struct Case {
    Expected<Args> args;
    const char* expected;
  };
  PushRequest all_flags{"origin", "main", true, true, true, false, {}, {}, {}};
  PushRequest gerrit{"origin", "main", false, false, false, true, " t1 ", "rev1, rev2,,", " watcher1 "};
  PushRequest gerrit_bare{"origin", "main", false, false, false, true, " ", ",,", {}};
  PushRequest gerrit_no_branch{"origin", " ", false, false, false, true, "t1", {}, {}};
  PushRequest plain_with_review{"origin", "main", false, false, false, false, "t1", "r", "c"};
  PushRequest branch_only{{}, "main", false, false, false, false, {}, {}, {}};
  PushRequest dash{"origin", "-f", false, false, false, false, {}, {}, {}};
  const Case cases[] = {
      {fetch_arguments(" origin "), "fetch,--prune,--end-of-options,origin"},
      {fetch_arguments(" "), "fetch,--all,--prune"},
      {fetch_arguments(none), "fetch,--all,--prune"},
      {fetch_arguments("--upload-pack=touch x"), "error: Remote must not begin with \"-\"."},
      {pull_arguments(none, none, none), "pull,--no-edit"},
      {pull_arguments("origin", "main", " --rebase "),
       "pull,--rebase,--no-edit,--end-of-options,origin,main"},
      {pull_arguments("origin", none, "--ff-only"), "pull,--ff-only,--no-edit,--end-of-options,origin"},
      {pull_arguments("origin", "main", "--upload-pack=x"),
       "error: Pull option must be one of --rebase, --ff-only, --no-ff, --squash, --no-commit, --no-verify."},
      {pull_arguments(none, "main", none), "error: 指定目标分支时必须指定远程仓库。"},
      {pull_arguments("origin", "--all", none), "error: Target branch must not begin with \"-\"."},
      {push_arguments(all_flags),
       "push,--force-with-lease,--no-verify,--tags,--end-of-options,origin,HEAD:main"},
      {push_arguments(gerrit),
       "push,--end-of-options,origin,HEAD:refs/for/main%topic=t1,r=rev1,r=rev2,cc=watcher1"},
      {push_arguments(gerrit_bare), "push,--end-of-options,origin,HEAD:refs/for/main"},
      {push_arguments(gerrit_no_branch), "push,--end-of-options,origin"},
      {push_arguments(plain_with_review), "push,--end-of-options,origin,HEAD:main"},
      {push_arguments(PushRequest{}), "push"},
      {push_arguments(branch_only), "error: 指定目标分支时必须指定远程仓库。"},
      {push_arguments(dash), "error: Target branch must not begin with \"-\"."},
  };
  for (const auto& c : cases) EXPECT_EQ(joined(c.args), c.expected);
}

// A bare origin, a clone of ours and one of someone else's.
struct Remotes {
  Repo origin{true, "origin.git"};
  Repo mine;
  Repo theirs{false, "theirs"};
  // `prefix` and origin's folder make its address.
  explicit Remotes(const std::string& prefix) {
    const std::string url = prefix + origin.path();
    mine.commit("a.txt", "1\n", "base");
    mine.git({"remote", "add", "origin", url});
    mine.git({"push", "-q", "-u", "origin", "main"});
    theirs.git({"remote", "add", "origin", url});
    theirs.git({"pull", "-q", "origin", "main"});
  }
};

void exchange(const process::WorkspaceTarget& target, Remotes& r) {
  auto run = [&](const Expected<Args>& args) {
    ASSERT_TRUE(args.ok()) << args.error();
    auto ran = run_git_on_target(target, *args);
    ASSERT_TRUE(ran.ok()) << joined(args) << ": " << ran.error();
  };
  r.theirs.commit("b.txt", "theirs\n", "theirs");
  r.theirs.git({"push", "-q", "origin", "main"});
  run(fetch_arguments("origin"));
  EXPECT_EQ(r.mine.git({"rev-parse", "origin/main"}), r.theirs.git({"rev-parse", "HEAD"}));

  r.mine.commit("c.txt", "mine\n", "mine");
  run(pull_arguments("origin", "main", "--rebase"));
  EXPECT_EQ(r.mine.git({"rev-parse", "HEAD~1"}), r.theirs.git({"rev-parse", "HEAD"}));  // rebased on theirs
  run(push_arguments({"origin", "main", false, false, false, false, {}, {}, {}}));
  EXPECT_EQ(r.origin.git({"rev-parse", "main"}), r.mine.git({"rev-parse", "HEAD"}));

  run(push_arguments({"origin", "main", false, false, false, true, "t1", "rev1, rev2", "watcher1"}));
  EXPECT_EQ(r.origin.git({"rev-parse", "refs/for/main%topic=t1,r=rev1,r=rev2,cc=watcher1"}),
            r.mine.git({"rev-parse", "HEAD"}));

  // Sync: a pull that fails pushes nothing.
  r.mine.write("b.txt", "local edit\n");
  r.theirs.git({"pull", "-q", "--rebase", "origin", "main"});
  r.theirs.commit("b.txt", "theirs again\n", "theirs 2");
  r.theirs.git({"push", "-q", "origin", "main"});
  r.mine.commit("d.txt", "d\n", "not pushed");
  const std::string before = r.origin.git({"rev-parse", "main"});
  auto pulled = run_git_on_target(target, *pull_arguments("origin", "main", std::nullopt));
  EXPECT_FALSE(pulled.ok());
  EXPECT_EQ(r.origin.git({"rev-parse", "main"}), before);
}

TEST(GitRemotes, ExchangeOverFile) {
  Remotes r("file://");
  exchange(process::LocalTarget{r.mine.path()}, r);
}

class GitRemotesSsh : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<test::SshServer>(); }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override {
    if (!server_->skip_reason.empty()) GTEST_SKIP() << server_->skip_reason;
  }
  static std::unique_ptr<test::SshServer> server_;
};
std::unique_ptr<test::SshServer> GitRemotesSsh::server_;

TEST_F(GitRemotesSsh, ExchangeOverSsh) {
  // git's ssh finds the fixture's known hosts through the wrapper on PATH.
  quarrow_test::ScopedEnv key("GIT_SSH_COMMAND", "ssh -i " + server_->user_key + " -o BatchMode=yes");
  Remotes r("ssh://" + server_->user + "@127.0.0.1:" + std::to_string(server_->port));
  exchange(process::LocalTarget{r.mine.path()}, r);
}

TEST(GitRemotes, GerritPushThroughTheCommandTable) {
  Repo origin(true, "origin.git");
  Repo repo;
  repo.commit("a.txt", "1\n", "base");
  repo.git({"remote", "add", "origin", "file://" + origin.path()});
  quarrow_test::QuarrowInvoke invoke;
  const records::Json push = {
      {"projectRoot", repo.path()}, {"remote", "origin"}, {"targetBranch", "main"},
      {"pushToGerrit", true},       {"topic", " t1 "},    {"reviewers", "rev1, rev2,,"},
      {"cc", " watcher1 "}};
  auto pushed = invoke.call("push_git", push.dump());
  ASSERT_EQ(pushed.exit_code, 0) << pushed.err;
  EXPECT_EQ(pushed.out, "null\n");
  EXPECT_EQ(origin.git({"rev-parse", "refs/for/main%topic=t1,r=rev1,r=rev2,cc=watcher1"}),
            repo.head() + "\n");

  const records::Json pull = {
      {"projectRoot", repo.path()}, {"remote", "origin"}, {"pullOption", "--upload-pack=x"}};
  auto refused = invoke.call("pull_git", pull.dump());
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(
      refused.err.find(
          "Pull option must be one of --rebase, --ff-only, --no-ff, --squash, --no-commit, --no-verify.\n"),
      std::string::npos)
      << refused.err;
}

}  // namespace
}  // namespace quarrow::git
