// The panel and the overview of one repository read locally and, through the
// loopback sshd, on an SSH target; the answers differ only where the remote
// forms are meant to.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <tuple>

#include "git/git_branches.hpp"
#include "git/git_changes.hpp"
#include "git/git_commit_details.hpp"
#include "git/git_file_diff.hpp"
#include "git/git_fixture.hpp"
#include "git/git_history.hpp"
#include "git/git_log.hpp"
#include "git/git_panel.hpp"
#include "git/git_runner.hpp"
#include "git/remote_work_tree_watch.hpp"
#include "git/trapped_repo.hpp"
#include "platform/path_text.hpp"
#include "platform/recording_event_sink.hpp"
#include "process/ssh_fixture.hpp"
#include "support/time_bound.hpp"
#include "support/wait.hpp"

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

// On the host as on this machine: no read of the panel, the overview, a
// diff, the history, a commit's details, the branches or the watch sets off a
// program of the repository or of its submodule, wherever its hooks stand.
TEST_F(GitRemote, NoReadRunsAProgramOfTheRepository) {
  using quarrow_test::HookPlace;
  for (const HookPlace place :
       {HookPlace::git_hooks, HookPlace::hooks_path, HookPlace::included_hooks_path}) {
    SCOPED_TRACE(static_cast<int>(place));
    quarrow_test::TrappedRepo trapped(place);
    const process::WorkspaceTarget there = remote(trapped.repo.path());
    const std::string head = trapped.repo.head();
    // Each read answers its failure text, or nothing.
    auto why = [](const auto& answer) { return answer.ok() ? std::string() : answer.error(); };
    const std::vector<std::pair<const char*, std::function<std::string()>>> reads = {
        {"panel", [&] { return panel_failure(parse_git_status(there)).value_or(""); }},
        {"overview", [&] { return why(git_overview_on_target(there)); }},
        {"diff", [&] { return why(file_diff_on_target(there, "a.txt")); }},
        {"submodule diff", [&] { return why(file_diff_on_target(there, "nest")); }},
        {"history",
         [&] {
           return why(commit_history_on_target(there, std::nullopt, std::nullopt, 0, 50, std::nullopt));
         }},
        {"details", [&] { return why(commit_details_on_target(there, head, 10000)); }},
        {"branches", [&] { return why(branches_on_target(there)); }},
        {"watch",
         [&] {
           auto watch = start_remote_work_tree_watch(std::get<process::RemoteTarget>(there), "ssh-box:/repo",
                                                     std::make_shared<RecordingEventSink>());
           return quarrow_test::wait_until([&] { return remote_work_tree_watch_ready(*watch); })
                      ? std::string()
                      : std::string("the watch read nothing");
         }},
    };
    for (const auto& [name, read] : reads) {
      EXPECT_EQ(read(), "") << name;
      EXPECT_EQ(trapped.ran(), "") << name << " ran the repository's programs";
    }
  }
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

TEST_F(GitRemote, HistoryPagesAgreeWithTheLocalOnes) {
  Repo repo;
  for (int i = 1; i <= 12; ++i) repo.commit("n.txt", std::to_string(i), "Change " + std::to_string(i));
  repo.git({"tag", "v2"});
  repo.git({"branch", "side", "HEAD~3"});
  const process::WorkspaceTarget here = process::LocalTarget{repo.path()};
  const process::WorkspaceTarget there = remote(repo.path());
  struct Page {
    std::optional<std::string> branch, query;
    std::optional<std::uint64_t> offset, limit;
  };
  const Page pages[] = {{std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                        {std::nullopt, std::nullopt, 4, 3},
                        {"side", std::nullopt, 2, 100},
                        {std::nullopt, "CHANGE 1", 1, 2},
                        {std::nullopt, "v2", std::nullopt, std::nullopt}};
  for (const auto& p : pages) {
    auto mine = commit_history_on_target(here, p.branch, p.query, p.offset, p.limit, std::nullopt);
    auto theirs = commit_history_on_target(there, p.branch, p.query, p.offset, p.limit, std::nullopt);
    ASSERT_TRUE(theirs.ok()) << theirs.error();
    EXPECT_EQ(records::to_json_compact(*theirs), records::to_json_compact(*mine)) << p.query.value_or("");
  }
  const std::string written = repo.top() + "/written.txt";
  auto option = commit_history_on_target(there, "--output=" + written, std::nullopt, 0, 10, "s");
  ASSERT_TRUE(option.ok()) << option.error();
  EXPECT_EQ(option->total, 0u);
  EXPECT_FALSE(std::filesystem::exists(written));
}

TEST_F(GitRemote, CommitDetailsAgreeWithTheLocalOnes) {
  Repo repo;
  repo.write("old name.txt", "1\n2\n3\n4\n5\n");
  repo.write("keep.txt", "k\n");
  repo.git({"add", "-A"});
  repo.git({"commit", "-q", "-m", "root"});
  repo.git({"mv", "old name.txt", "new name.txt"});
  repo.write("keep.txt", "k\nl\nm\n");
  repo.write("pic.png", std::string("\x89PNG\0", 5));
  repo.git({"add", "-A"});
  repo.git({"commit", "-q", "-m", "Second"});
  const process::WorkspaceTarget here = process::LocalTarget{repo.path()};
  const process::WorkspaceTarget there = remote(repo.path());

  auto mine = commit_details_on_target(here, "HEAD", 10000);
  auto theirs = commit_details_on_target(there, " HEAD ", 10000);
  ASSERT_TRUE(mine.ok()) << mine.error();
  ASSERT_TRUE(theirs.ok()) << theirs.error();
  GitCommitDetails want = *mine;
  const std::map<std::string, std::string> words = {{"A", "added"}, {"M", "modified"}, {"R", "renamed"}};
  ASSERT_EQ(theirs->files.size(), want.files.size());
  for (std::size_t i = 0; i < want.files.size(); ++i) {
    auto& f = want.files[i];
    f.status = words.at(f.status);
    // The script splits one patch of the whole commit (binary data included).
    f.diff = theirs->files[i].diff;
    f.line_count = theirs->files[i].line_count;
  }
  EXPECT_EQ(records::to_json_compact(*theirs), records::to_json_compact(want));
  for (const auto& f : theirs->files) {
    if (f.path == "new name.txt") {
      EXPECT_NE(f.diff.find("rename from old name.txt"), std::string::npos);
    }
    if (f.path == "pic.png") {
      EXPECT_NE(f.diff.find("GIT binary patch"), std::string::npos);
    }
    if (f.path == "keep.txt") {
      EXPECT_EQ(f.diff, std::string(mine->files[0].diff, 0, mine->files[0].diff.size() - 1));
    }
  }
  auto cut = commit_details_on_target(there, "HEAD", 2);
  for (const auto& f : cut->files) EXPECT_TRUE(f.truncated) << f.path;

  auto unknown = commit_details_on_target(there, "--output=" + repo.top() + "/x", 10);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().rfind("fatal: ", 0), 0u) << unknown.error();
  EXPECT_FALSE(std::filesystem::exists(repo.top() + "/x"));
}

TEST_F(GitRemote, CommitDetailsOfLargeFilesAreCountsAsTheLocalOnesAre) {
  // One line past the text bound, a patch past the whole read's bound, and a
  // small file beside them that still shows its patch.
  Repo repo;
  repo.commit("keep.txt", "k\n", "base");
  repo.write("a.txt", "small\n");
  repo.write("big.txt", std::string(3 << 20, 'b') + "\n");
  std::string lines;
  for (int i = 0; i < 2000000; ++i) lines += "line " + std::to_string(i) + "\n";
  repo.write("huge.txt", lines);
  repo.git({"add", "-A"});
  repo.git({"commit", "-q", "-m", "large"});

  auto mine = commit_details_on_target(process::LocalTarget{repo.path()}, "HEAD", 10000);
  // Answered well within the run's deadline, and as the local one (below).
  // How fast against git on the host is a benchmark's question, not a test's.
  const auto began = std::chrono::steady_clock::now();
  auto theirs = commit_details_on_target(remote(repo.path()), "HEAD", 10000);
  EXPECT_LT(std::chrono::steady_clock::now() - began, quarrow_test::half_of(process::kTargetRunDeadline));
  ASSERT_TRUE(mine.ok()) << mine.error();
  ASSERT_TRUE(theirs.ok()) << theirs.error();
  const auto shown = [](const GitCommitDetails& d) {
    std::vector<std::tuple<std::string, bool, std::uint32_t, std::uint32_t, bool>> files;
    for (const auto& f : d.files)
      files.emplace_back(f.path, f.truncated, f.additions, f.line_count, f.diff.empty());
    return files;
  };
  EXPECT_EQ(shown(*theirs), shown(*mine));
  ASSERT_EQ(theirs->files.size(), 3u);
  EXPECT_FALSE(theirs->files[0].truncated);
  EXPECT_NE(theirs->files[0].diff.find("+small"), std::string::npos);
  EXPECT_TRUE(theirs->files[1].truncated);
  EXPECT_TRUE(theirs->files[2].truncated);
}

// A merge and the commit it merges, with names a page could lose: the host
// lists what this machine lists, file for file (for the merge, its diff
// against its first parent), each patch its own.
TEST_F(GitRemote, CommitDetailsOfOddNamesAndAMergeAgreeWithTheLocalOnes) {
  Repo repo;
  quarrow_test::merge_odd_names(repo);
  const std::map<std::string, std::string> words = {{"A", "added"}, {"M", "modified"}, {"R", "renamed"}};
  using Listed =
      std::tuple<std::optional<std::string>, std::string, std::uint32_t, std::uint32_t, std::string>;
  const auto listed = [&](const GitCommitDetails& d, bool local) {
    std::map<std::string, Listed> files;
    for (const auto& f : d.files) {
      std::string diff = f.diff;
      while (!diff.empty() && diff.back() == '\n') diff.pop_back();  // the script's patches end without one
      files[f.path] = {f.old_path, local ? words.at(f.status) : f.status, f.additions, f.deletions, diff};
    }
    return files;
  };
  // A name with a blank whose second word names another changed file, and a
  // form feed inside a line of a patch.
  repo.git({"checkout", "-q", "-b", "blanks"});
  repo.write("x y.txt", "x\n");
  repo.write("y.txt",
             "page\x0c"
             "break\n");
  repo.git({"add", "-A"});
  repo.git({"commit", "-q", "-m", "blanks"});
  repo.git({"checkout", "-q", "main"});
  for (const std::string commit : {"HEAD", "HEAD^2", "blanks"}) {
    SCOPED_TRACE(commit);
    auto mine = commit_details_on_target(process::LocalTarget{repo.path()}, commit, 10000);
    auto theirs = commit_details_on_target(remote(repo.path()), commit, 10000);
    ASSERT_TRUE(mine.ok()) << mine.error();
    ASSERT_TRUE(theirs.ok()) << theirs.error();
    ASSERT_EQ(mine->files.size(), commit == "blanks" ? 2 : quarrow_test::kOddNames.size() + 1);
    EXPECT_EQ(listed(*theirs, false), listed(*mine, true));
    EXPECT_EQ(theirs->total_additions, mine->total_additions);
    EXPECT_EQ(theirs->parents, mine->parents);
  }
}

TEST_F(GitRemote, OddNamesOnTheHostAreListedAndActedOnAsThemselves) {
  // Bytes outside UTF-8, a U+FFFD of the name itself, a backslash and blanks
  // at the ends are all characters of the names.
  const std::vector<std::string> names = {"a\xff.txt", "a\xfe.txt", "own\xef\xbf\xbd.txt", "back\\slash.txt",
                                          " blank ends .txt"};
  Repo repo;
  repo.commit("keep.txt", "k\n", "base");
  for (const auto& n : names) repo.write(n, n + "\n");
  repo.git({"add", "-A"});
  repo.git({"commit", "-q", "-m", "odd names"});
  for (const auto& n : names) repo.write(n, n + "\nmore\n");
  repo.write("new\xff.txt", "untracked\n");
  repo.write(" lead.txt", "blank\n");
  repo.write("lead.txt", "plain\n");
  const process::WorkspaceTarget here = process::LocalTarget{repo.path()};
  const process::WorkspaceTarget there = remote(repo.path());

  // The overview's panel lists what the local panel lists, name for name.
  const auto paths_of = [](const std::vector<GitFileStatus>& files) {
    std::vector<std::string> paths;
    for (const auto& f : files) paths.push_back(f.path);
    return paths;
  };
  const GitPanelData local_panel = parse_git_status(here);
  auto overview = git_overview_on_target(there);
  ASSERT_TRUE(overview.ok()) << overview.error();
  ASSERT_EQ(local_panel.unstaged_files.size(), names.size() + 3);
  EXPECT_EQ(paths_of(overview->panel.unstaged_files), paths_of(local_panel.unstaged_files));
  for (const auto& f : overview->panel.unstaged_files)
    if (f.status == "modified") EXPECT_EQ(f.additions, 1u) << f.path;

  // The commit's details name each file in the page's form of its bytes.
  auto details = commit_details_on_target(there, "HEAD", 100);
  ASSERT_TRUE(details.ok()) << details.error();
  std::set<std::string> detailed, wanted;
  for (const auto& f : details->files) {
    detailed.insert(f.path);
    EXPECT_EQ(f.additions, 1u) << f.path;
  }
  for (const auto& n : names) wanted.insert(path_for_page(n));
  EXPECT_EQ(detailed, wanted);

  // A listed name acted on over SSH reaches its own file, no other.
  for (const auto& listed : overview->panel.unstaged_files) {
    const std::string name = path_from_page(listed.path);
    if (name == "a\xfe.txt") EXPECT_TRUE(stage_file_on_target(there, name).ok());
    if (name == " lead.txt") EXPECT_TRUE(discard_file_on_target(there, name).ok());
    if (name == "a\xff.txt") {
      const auto discarded = discard_file_on_target(there, name);
      EXPECT_TRUE(discarded.ok()) << discarded.error();
    }
  }
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only", "-z"}), std::string("a\xfe.txt") + '\0');
  EXPECT_EQ(quarrow_test::read_file(repo.file("a\xff.txt")), "a\xff.txt\n");
  EXPECT_FALSE(std::filesystem::exists(repo.file(" lead.txt")));
  EXPECT_EQ(quarrow_test::read_file(repo.file("lead.txt")), "plain\n");
  EXPECT_EQ(quarrow_test::read_file(repo.file("own\xef\xbf\xbd.txt")), "own\xef\xbf\xbd.txt\nmore\n");
}

}  // namespace
}  // namespace quarrow::git
