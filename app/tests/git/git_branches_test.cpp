// Branches, staging, discarding and committing against real repositories
// with a bare origin; the listing also through the loopback sshd.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "git/git_branches.hpp"
#include "git/git_changes.hpp"
#include "git/git_fixture.hpp"
#include "git/git_panel.hpp"
#include "process/ssh_fixture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "workspace/workspace_paths.hpp"

namespace quarrow::git {
namespace {

namespace fs = std::filesystem;
using quarrow_test::read_file;
using quarrow_test::Repo;

// main pushed to origin; "topic" tracks origin/topic, 2 ahead and 1 behind;
// "gone" tracks a branch origin no longer has; a remote name with slashes.
struct BranchRepos {
  Repo origin{true, "origin.git"};
  Repo repo;
  // Plays the second person working on origin: its commit is what puts topic behind.
  Repo other{false, "other"};
  BranchRepos() {
    repo.commit("a.txt", "1\n", "base");
    repo.git({"remote", "add", "origin", "file://" + origin.path()});
    // One commit goes out under four names. "old" exists just long enough for a local branch to
    // track it.
    repo.git({"push", "-q", "-u", "origin", "main", "main:topic", "main:feature/x/y", "main:old"});
    repo.git({"fetch", "-q", "origin"});
    // Creates the symbolic ref origin/HEAD, which the listing has to leave out.
    repo.git({"remote", "set-head", "origin", "main"});
    repo.git({"branch", "-q", "--track", "topic", "origin/topic"});
    repo.git({"branch", "-q", "--track", "gone", "origin/old"});
    other.git({"pull", "-q", "file://" + origin.path(), "topic"});
    other.commit("b.txt", "theirs\n", "theirs");
    // origin/topic in repo does not move yet; that takes the fetch at the end.
    other.git({"push", "-q", "file://" + origin.path(), "HEAD:topic"});
    repo.git({"checkout", "-q", "topic"});
    repo.commit("c.txt", "1\n", "mine 1");
    repo.commit("c.txt", "2\n", "mine 2");
    repo.git({"checkout", "-q", "main"});
    repo.git({"push", "-q", "origin", "--delete", "old"});
    // This fetch brings "theirs" into origin/topic and so makes topic 1 behind; without it the
    // count would be 2 ahead, 0 behind. The branch "gone" keeps its configured upstream although
    // the ref is no longer there.
    repo.git({"fetch", "-q", "--prune", "origin"});
  }
};

// The pointer leads into the list, so it holds until that list is reassigned, as LocalListing does
// after detaching. It is null when no item has the name.
const GitBranchListItem* named(const std::vector<GitBranchListItem>& list, const std::string& name) {
  for (const auto& b : list)
    if (b.name == name) return &b;
  return nullptr;
}

TEST(GitBranches, LocalListing) {
  BranchRepos r;
  auto list = branches_on_target(local_target(r.repo));
  ASSERT_TRUE(list.ok()) << list.error();
  EXPECT_EQ(list->current_branch, "main");
  ASSERT_EQ(list->local_branches.size(), 3u);  // gone, main, topic: by name
  EXPECT_EQ(list->local_branches[0].name, "gone");
  EXPECT_EQ(list->local_branches[0].upstream, "origin/old");
  // Both counts are unsigned, so a sum of zero means that neither side is counted when the
  // upstream is gone.
  EXPECT_EQ(list->local_branches[0].ahead + list->local_branches[0].behind, 0u);
  const auto* main = named(list->local_branches, "main");
  EXPECT_TRUE(main->is_current);
  EXPECT_EQ(main->head_sha, r.repo.head());
  // The commits carry the real time here, so there is just a lower bound; it still catches a time
  // left at 0.
  EXPECT_GT(main->last_commit, 1'600'000'000);
  const auto* topic = named(list->local_branches, "topic");
  EXPECT_EQ(topic->ahead, 2u);
  EXPECT_EQ(topic->behind, 1u);
  EXPECT_FALSE(topic->is_current);
  // Git's own count as a cross-check: the left number belongs to origin/topic, hence 1 behind, the
  // right one to topic, hence 2 ahead.
  EXPECT_EQ(r.repo.git({"rev-list", "--left-right", "--count", "origin/topic...topic"}), "1\t2\n");
  EXPECT_EQ(named(list->remote_branches, "origin/HEAD"), nullptr);
  const auto* deep = named(list->remote_branches, "origin/feature/x/y");
  ASSERT_NE(deep, nullptr);
  // The remote ends at the first slash; the branch name after it has slashes of its own.
  EXPECT_EQ(deep->remote, "origin");
  EXPECT_TRUE(deep->is_remote);
  EXPECT_EQ(deep->upstream, std::nullopt);

  // With HEAD detached no branch is checked out, so the current branch is absent and no item may
  // claim to be it, not even main, which points to the same commit.
  r.repo.git({"checkout", "-q", "--detach"});
  list = branches_on_target(local_target(r.repo));
  EXPECT_EQ(list->current_branch, std::nullopt);
  for (const auto& b : list->local_branches) EXPECT_FALSE(b.is_current) << b.name;

  quarrow_test::TempDir plain("quarrow-git-plain");
  // A folder without a repository gives an empty listing, not an error.
  EXPECT_EQ(records::to_json_compact(*branches_on_target(process::LocalTarget{plain.path()})),
            R"({"localBranches":[],"remoteBranches":[],"currentBranch":null})");
}

// The counts come from the listing's own track field: no git runs for them,
// so a folder that is no repository still gives them.
TEST(GitBranches, TrackFieldsGiveTheCountsWithoutARunPerBranch) {
  const process::WorkspaceTarget nowhere = process::LocalTarget{"/nonexistent-quarrow-folder"};
  struct Case {
    const char* track;
    std::uint64_t ahead, behind;
  };
  // A branch level with its upstream has an empty track field and a vanished upstream gives
  // "gone"; both count as 0 and 0.
  for (const Case& c : {Case{"ahead 2, behind 1", 2, 1}, Case{"behind 7", 0, 7}, Case{"ahead 3", 3, 0},
                        Case{"", 0, 0}, Case{"gone", 0, 0}}) {
    // Five fields parted by tabs: name, upstream, commit, time and track. The last one may be
    // empty, so the line can end in a tab.
    const std::string line = std::string("topic\torigin/topic\tabc\t1700000000\t") + c.track;
    const auto item = parse_git_branch_ref_line(line, false, nowhere, std::nullopt);
    ASSERT_TRUE(item) << c.track;
    EXPECT_EQ(item->ahead, c.ahead) << c.track;
    EXPECT_EQ(item->behind, c.behind) << c.track;
  }
}

TEST(GitBranches, ChangingCommandsKeepNamesOutOfOptions) {
  BranchRepos r;
  const auto t = local_target(r.repo);
  struct Refusal {
    Status status;
    const char* error;
  };
  // The commands run while this array is being built, before the first check. Passed through as
  // they are, a new branch "-D" with source "main" would read as an order to delete main. The last
  // text starts with "fatal:" because it is git's own refusal, not one made beforehand.
  const Refusal refusals[] = {
      {create_branch_on_target(t, "-D", std::string("main"), false),
       "Branch name must not begin with \"-\"."},
      {create_branch_on_target(t, "x", std::string("-D"), false), "Source ref must not begin with \"-\"."},
      {merge_branch_on_target(t, "--abort"), "Source branch must not begin with \"-\"."},
      {rename_branch_on_target(t, "topic", "--force"), "Branch name must not begin with \"-\"."},
      {delete_branch_on_target(t, "--all", true), "Branch name must not begin with \"-\"."},
      {checkout_branch_on_target(t, "-f"), "Branch name must not begin with \"-\"."},
      {create_branch_on_target(t, "bad..name", std::nullopt, false),
       "fatal: 'bad..name' is not a valid branch name"},
  };
  for (const auto& c : refusals) {
    ASSERT_FALSE(c.status.ok()) << c.error;
    EXPECT_EQ(c.status.error(), c.error);
  }
  // The listing is empty if main is gone, so this shows that none of the refused calls deleted it.
  EXPECT_NE(r.repo.git({"branch", "--list", "main"}), "");

  // A file's path as a branch name checks nothing out and keeps its changes.
  r.repo.write("a.txt", "changed\n");
  EXPECT_FALSE(checkout_branch_on_target(t, "a.txt").ok());
  EXPECT_EQ(read_file(r.repo.file("a.txt")), "changed\n");
  // Back to a clean file, so that the checkouts and merges below do not run into a local change.
  r.repo.git({"checkout", "-q", "--", "a.txt"});

  // Blanks around the name are cut off, and a source of nothing but blanks counts as none, so the
  // branch starts at HEAD. The last argument decides whether to switch to it; here main stays
  // current.
  ASSERT_TRUE(create_branch_on_target(t, "  made ", std::string(" "), false).ok());
  EXPECT_EQ(r.repo.git({"rev-parse", "made"}), r.repo.git({"rev-parse", "HEAD"}));
  EXPECT_EQ(r.repo.git({"branch", "--show-current"}), "main\n");
  ASSERT_TRUE(create_branch_on_target(t, "switched", std::string("topic"), true).ok());
  EXPECT_EQ(r.repo.git({"branch", "--show-current"}), "switched\n");
  ASSERT_TRUE(checkout_branch_on_target(t, "main").ok());
  ASSERT_TRUE(rename_branch_on_target(t, "made", " renamed ").ok());
  EXPECT_NE(r.repo.git({"branch", "--list", "renamed"}), "");
  // "switched" was made from topic and holds its two commits, which main lacks at this point. The
  // plain delete refuses for that reason, and the forced one below goes through.
  EXPECT_FALSE(delete_branch_on_target(t, "switched", false).ok());  // not merged
  EXPECT_TRUE(delete_branch_on_target(t, "switched", true).ok());
  EXPECT_TRUE(merge_branch_on_target(t, "topic").ok());

  // A conflict answers git's text and leaves the merge as git left it.
  r.repo.git({"checkout", "-q", "-b", "left", "HEAD~1"});
  r.repo.commit("c.txt", "left\n", "left");
  r.repo.git({"checkout", "-q", "main"});
  r.repo.commit("c.txt", "right\n", "right");
  auto conflict = merge_branch_on_target(t, "left");
  ASSERT_FALSE(conflict.ok());
  // Git prints its CONFLICT lines on standard output, so an error built from standard error alone
  // would lack them.
  EXPECT_NE(conflict.error().find("CONFLICT"), std::string::npos) << conflict.error();
}

TEST(GitChanges, StageUnstageDiscardCommit) {
  Repo repo;
  repo.commit("tracked.txt", "1\n", "base");
  const auto t = local_target(repo);
  repo.write("with blank.txt", "x\n");
  ASSERT_TRUE(stage_file_on_target(t, "with blank.txt").ok());
  // at() throws on an empty list, which fails the test instead of reading past the end.
  EXPECT_EQ(parse_git_status(t).staged_files.at(0).path, "with blank.txt");
  ASSERT_TRUE(unstage_file_on_target(t, "with blank.txt").ok());
  EXPECT_TRUE(parse_git_status(t).staged_files.empty());
  quarrow_test::TempDir plain("quarrow-git-plain");
  // Outside a repository unstaging has to report the failure; the fallback for a repository
  // without commits must not hide it.
  auto bad = unstage_file_on_target(process::LocalTarget{plain.path()}, "x");
  ASSERT_FALSE(bad.ok());

  repo.write("tracked.txt", "changed\n");
  ASSERT_TRUE(discard_file_on_target(t, "tracked.txt").ok());
  EXPECT_EQ(read_file(repo.file("tracked.txt")), "1\n");
  ASSERT_TRUE(discard_file_on_target(t, "with blank.txt").ok());
  EXPECT_FALSE(fs::exists(repo.file("with blank.txt")));
  // An untracked folder by the path the panel lists for it, and by its name.
  for (const bool listed : {true, false}) {
    repo.write("folder/inner.txt", "i\n");
    // By now the folder is the sole unstaged entry, so index 0 is it. The first round uses the
    // panel's form with a trailing slash, the second the bare name.
    const std::string path = listed ? parse_git_status(t).unstaged_files.at(0).path : "folder";
    if (listed) {
      EXPECT_EQ(path, "folder/");
    }
    ASSERT_TRUE(discard_file_on_target(t, path).ok()) << path;
    EXPECT_FALSE(fs::exists(repo.file("folder")));
  }
  // An untracked link to a tracked folder: only the link goes.
  repo.commit("keep/k.txt", "k\n", "keep");
  fs::create_directory_symlink("keep", repo.file("link"));
  ASSERT_TRUE(discard_file_on_target(t, "link").ok());
  // symlink_status looks at the link itself. A plain exists() follows it and would report on the
  // folder "keep" instead.
  EXPECT_FALSE(fs::exists(fs::symlink_status(repo.file("link"))));
  EXPECT_TRUE(fs::exists(repo.file("keep/k.txt")));
  // Out of the root: git refuses "../x" itself; through a link, the
  // parent's real path does.
  repo.write("../x", "outside\n");
  // By its text "up/x" stays inside the root, yet it leads to the x beside the repository. A check
  // of the text alone would let it pass.
  fs::create_directory_symlink("..", repo.file("up"));
  EXPECT_FALSE(discard_file_on_target(t, "../x").ok());
  auto out = discard_file_on_target(t, "up/x");
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), "Requested path is outside the workspace root.");
  EXPECT_TRUE(fs::exists(repo.top() + "/x"));

  EXPECT_EQ(commit_on_target(t, " \n ", false).error(), "Commit message cannot be empty.");
  repo.write("tracked.txt", "2\n");
  repo.write("new.txt", "n\n");
  // The blanks and line breaks at both ends are cut, the empty line inside stays. With true the
  // commit takes in what was not staged: tracked.txt and new.txt were just written, and afterwards
  // the status says "No changes".
  auto committed = commit_on_target(t, "\n  Subject line\n\nBody\n  ", true);
  ASSERT_TRUE(committed.ok()) << committed.error();
  EXPECT_EQ(committed->commit_sha, repo.head());
  // One line break at the end belongs to the stored message, the second is added by git log after
  // its output.
  EXPECT_EQ(repo.git({"log", "-1", "--format=%B"}), "Subject line\n\nBody\n\n");
  EXPECT_EQ(parse_git_status(t).file_status, "No changes");
  // The tree is clean after the commit above, so git has nothing to commit and the call must fail.
  EXPECT_FALSE(commit_on_target(t, "nothing staged", false).ok());
}

// What a discard removes or rewrites is in the trash first: the work tree's
// text of a tracked file, an untracked file, an untracked folder whole.
TEST(GitChanges, DiscardPutsWhatItRemovesInTheTrash) {
  quarrow_test::TempDir share("quarrow-git-share");
  // The trash lies below the XDG data folder; pointing that at a temporary folder keeps the test
  // out of the user's own trash and lets it look inside.
  quarrow_test::ScopedEnv data_home("XDG_DATA_HOME", share.path());
  const std::string trash = share.path() + "/Trash/";
  Repo repo;
  repo.commit("notes.txt", "committed\n", "base");
  repo.commit("gone.txt", "g\n", "gone");
  const auto t = local_target(repo);
  repo.write("notes.txt", "my edit\n");
  repo.git({"add", "notes.txt"});
  // Three texts now exist: committed, staged and in the work tree. The discard restores the staged
  // one, so just the work tree's text would be lost and has to be in the trash.
  repo.write("notes.txt", "my edit\nand more\n");  // staged and then changed again
  repo.write("scratch.txt", "untracked\n");
  repo.write("drafts/a.txt", "a\n");
  fs::remove(repo.file("gone.txt"));

  for (const char* path : {"notes.txt", "scratch.txt", "drafts/", "gone.txt"})
    ASSERT_TRUE(discard_file_on_target(t, path).ok()) << path;
  EXPECT_EQ(read_file(repo.file("notes.txt")), "my edit\n");  // the staged text, as git restores it
  EXPECT_EQ(read_file(trash + "files/notes.txt"), "my edit\nand more\n");
  EXPECT_EQ(read_file(trash + "files/scratch.txt"), "untracked\n");
  EXPECT_EQ(read_file(trash + "files/drafts/a.txt"), "a\n");
  EXPECT_FALSE(fs::exists(repo.file("scratch.txt")));
  EXPECT_FALSE(fs::exists(repo.file("drafts")));
  EXPECT_EQ(read_file(repo.file("gone.txt")), "g\n");
  EXPECT_FALSE(fs::exists(trash + "files/gone.txt"));  // nothing of it was left to keep
  // rfind with position 0 asks whether the file begins with this text; what follows in the file is
  // not compared.
  EXPECT_EQ(
      read_file(trash + "info/notes.txt.trashinfo").rfind("[Trash Info]\nPath=" + repo.file("notes.txt"), 0),
      0u);

  // A second discard of the same name keeps both texts.
  repo.write("notes.txt", "second edit\n");
  ASSERT_TRUE(discard_file_on_target(t, "notes.txt").ok());
  // files/notes.txt is taken by the first discard, so the second text gets a numbered name and
  // overwrites nothing.
  EXPECT_EQ(read_file(trash + "files/notes.txt.2"), "second edit\n");

  // Without a trash to write to, nothing is discarded.
  fs::remove_all(share.path() + "/Trash");
  // A plain file where the folder should be makes the move fail for root as well, which taking
  // away write permission would not.
  quarrow_test::write_file(share.path() + "/Trash", "not a folder");
  repo.write("notes.txt", "kept\n");
  repo.write("scratch.txt", "kept\n");
  for (const char* path : {"notes.txt", "scratch.txt"}) {
    auto refused = discard_file_on_target(t, path);
    ASSERT_FALSE(refused.ok()) << path;
    EXPECT_EQ(refused.error().rfind("Failed to move to trash: ", 0), 0u) << refused.error();
    // Both files keep their text: the move to the trash comes first, and its failure stops the
    // revert of the tracked file as well as the removal of the untracked one.
    EXPECT_EQ(read_file(repo.file(path)), "kept\n");
  }
}

TEST(GitChanges, UnstageWithoutAnyCommit) {
  Repo repo;
  repo.write("first.txt", "1\n");
  // Before the first commit HEAD resolves to nothing, so there is no commit to reset the index
  // entry to, and unstaging needs another way.
  repo.git({"add", "first.txt"});
  ASSERT_TRUE(unstage_file_on_target(local_target(repo), "first.txt").ok());
  EXPECT_TRUE(parse_git_status(local_target(repo)).staged_files.empty());
  // Two wordings of one complaint, that HEAD is unknown. A path that matches nothing is a
  // different failure and must not be taken for it.
  for (const char* message :
       {"fatal: ambiguous argument 'HEAD': unknown revision or path not in the working tree.",
        "fatal: bad revision 'HEAD' (unknown revision)"})
    EXPECT_TRUE(reset_needs_rm_cached(message)) << message;
  EXPECT_FALSE(reset_needs_rm_cached("fatal: pathspec 'x' did not match any files"));
}

class GitBranchesRemote : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<test::SshServer>(); }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override {
    // Without an sshd the tests are skipped, not failed; skipping in SetUp keeps the body from
    // running.
    if (!server_->skip_reason.empty()) GTEST_SKIP() << server_->skip_reason;
  }
  // The server runs on this machine, so the same path is valid on both sides and the test can look
  // at the result of a remote command through its own file system.
  static process::WorkspaceTarget remote(const std::string& root) {
    return process::RemoteTarget{root, server_->key_login(server_->user)};
  }
  static std::unique_ptr<test::SshServer> server_;
};
std::unique_ptr<test::SshServer> GitBranchesRemote::server_;

TEST_F(GitBranchesRemote, ListingAndDiscardAgreeWithTheLocalOnes) {
  BranchRepos r;
  auto mine = branches_on_target(local_target(r.repo));
  auto theirs = branches_on_target(remote(r.repo.path()));
  ASSERT_TRUE(theirs.ok()) << theirs.error();
  // Comparing the two as JSON covers the whole record at once, the order of the branches included.
  EXPECT_EQ(records::to_json_compact(*theirs), records::to_json_compact(*mine));
  quarrow_test::TempDir plain("quarrow-git-plain");
  EXPECT_EQ(records::to_json_compact(*branches_on_target(remote(fs::canonical(plain.path()).string()))),
            R"({"localBranches":[],"remoteBranches":[],"currentBranch":null})");

  const auto t = remote(r.repo.path());
  r.repo.write("untracked.txt", "u\n");
  r.repo.write("folder/inner.txt", "i\n");
  // This link leads back to the repository itself; a discard that followed it would take the whole
  // work tree.
  fs::create_directory_symlink(".", r.repo.file("self"));
  // Blanks at the ends belong to a name; a leading "/" does not, and a
  // trailing one names a folder, which a file of that name is not.
  ASSERT_FALSE(discard_file_on_target(t, " untracked.txt").ok());
  const auto not_folder = discard_file_on_target(t, "untracked.txt/");
  ASSERT_FALSE(not_folder.ok());
  EXPECT_EQ(not_folder.error(), workspace::kNotAFolderMessage);
  const auto discarded = discard_file_on_target(t, "/untracked.txt");
  ASSERT_TRUE(discarded.ok()) << discarded.error();
  EXPECT_FALSE(fs::exists(r.repo.file("untracked.txt")));
  // The host's own trash holds what went and the text a revert replaced.
  const fs::path host_trash = server_->dir / "home/.local/share/Trash";
  EXPECT_EQ(read_file((host_trash / "files/untracked.txt").string()), "u\n");
  r.repo.write("a.txt", "edited remotely\n");
  ASSERT_TRUE(discard_file_on_target(t, "a.txt").ok());
  EXPECT_EQ(read_file(r.repo.file("a.txt")), "1\n");
  EXPECT_EQ(read_file((host_trash / "files/a.txt").string()), "edited remotely\n");
  EXPECT_NE(read_file((host_trash / "info/a.txt.trashinfo").string()).find("Path=" + r.repo.file("a.txt")),
            std::string::npos);
  const auto listed = parse_git_status(t).unstaged_files;
  // The link "self" is untracked too, so the folder has to be searched for and cannot be taken by
  // position.
  const auto folder =
      std::find_if(listed.begin(), listed.end(), [](const GitFileStatus& f) { return f.path == "folder/"; });
  ASSERT_NE(folder, listed.end());
  ASSERT_TRUE(discard_file_on_target(t, folder->path).ok());
  EXPECT_FALSE(fs::exists(r.repo.file("folder")));
  ASSERT_TRUE(discard_file_on_target(t, "self").ok());
  // The tracked file is still there, so the discard removed the link and not what it leads to.
  EXPECT_TRUE(fs::exists(r.repo.file("a.txt")));
  r.repo.write("../x", "outside\n");
  fs::create_directory_symlink("..", r.repo.file("up"));
  EXPECT_FALSE(discard_file_on_target(t, "../x").ok());
  // The same refusal and text as on the local target: the real path of the parent has to be worked
  // out on the host, where the link lies.
  auto out = discard_file_on_target(t, "up/x");
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), "Requested path is outside the workspace root.");
  EXPECT_TRUE(fs::exists(r.repo.top() + "/x"));
}

}  // namespace
}  // namespace quarrow::git
