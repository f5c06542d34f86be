// The git panel of real repositories: every kind of change with git's own
// names and counts, the states a repository can be in, and the parsers.

#include <gtest/gtest.h>

#include <filesystem>

#include "git/git_fixture.hpp"
#include "git/git_panel.hpp"

namespace quarrow::git {
namespace {

using quarrow_test::Repo;

// Puts real repositories into known states and compares the whole panel with the expected one:
// branch, staged and unstaged lists, summary text and recent changes. Each test changes files
// through git or directly on disk, reads the panel once the state is reached, and flattens its
// lists to text for comparison. The last test feeds the numstat parser and the status words by
// hand, without a repository.
process::WorkspaceTarget folder_target(const std::string& root) { return process::LocalTarget{root}; }

// One line per file, as path, status, previous path, additions and deletions; "-" marks a file
// without a previous path, and the list's order is part of what is compared.
std::string listed(const std::vector<GitFileStatus>& files) {
  std::string out;
  for (const auto& f : files) {
    out += f.path + "|" + f.status + "|" + f.previous_path.value_or("-") + "|" + std::to_string(f.additions) +
           "|" + std::to_string(f.deletions) + "\n";
  }
  return out;
}

TEST(GitPanel, EveryKindOfChangeWithGitsNamesAndCounts) {
  Repo repo;
  repo.write("keep.txt", "k\n");
  repo.write("gone.txt", "g\n");
  repo.write("old name.txt", "1\n2\n3\n4\n5\n");
  repo.write("both.txt", "a\n");
  // The explicit length keeps the leading zero byte, at which a plain literal would end. Git
  // treats such a file as binary and gives no line counts, so its change is listed below as 0 and
  // 0.
  repo.write("img.bin", std::string("\0\1\2", 3));
  repo.write("ü.txt", "u\n");
  repo.git({"add", "-A"});
  repo.git({"commit", "-q", "-m", "base"});

  repo.write("both.txt", "a\nb\n");
  repo.git({"add", "both.txt"});
  repo.write("both.txt", "a\nb\nc\n");  // staged, then changed again
  repo.git({"mv", "old name.txt", "new -> name.txt"});
  // Five of the six lines are unchanged, so git still pairs the two names as a rename, and only
  // the sixth line counts as added.
  repo.write("new -> name.txt", "1\n2\n3\n4\n5\n6\n");
  repo.git({"add", "new -> name.txt"});  // a rename with an edit
  repo.git({"rm", "-q", "gone.txt"});
  repo.write("img.bin", std::string("\0\3", 2));
  repo.write("ü.txt", "u\nv\n");
  // The last line has no line feed and still counts, which makes 3 additions.
  repo.write("crlf.txt", "a\r\nb\r\nc");
  repo.write("with \"quote\".txt", "q\n");
  repo.write("line\nfeed.txt", "x\ny\n");
  repo.write("a blank.txt", "");

  const GitPanelData panel = parse_git_status(folder_target(repo.path()));
  EXPECT_TRUE(panel.is_git_repo);
  EXPECT_EQ(panel.branch, "main");
  EXPECT_EQ(listed(panel.staged_files),
            "both.txt|modified|-|1|0\n"
            "gone.txt|deleted|-|0|1\n"
            "new -> name.txt|renamed|old name.txt|1|0\n");
  EXPECT_EQ(listed(panel.unstaged_files),
            "a blank.txt|added|-|0|0\n"
            "both.txt|modified|-|1|0\n"
            "crlf.txt|added|-|3|0\n"
            "img.bin|modified|-|0|0\n"
            "line\nfeed.txt|added|-|2|0\n"
            "with \"quote\".txt|added|-|1|0\n"
            "ü.txt|modified|-|1|0\n");
  // Three staged and seven unstaged entries; both.txt is in both lists and counts twice.
  EXPECT_EQ(panel.file_status, "10 files changed");
  ASSERT_EQ(panel.recent_changes.size(), 10u);
  // Recent changes hold the staged entries first, then the unstaged ones, so index 2 is the last
  // staged file and index 3 the first unstaged one.
  EXPECT_EQ(panel.recent_changes[2], (GitFileChange{"new -> name.txt", "renamed", "old name.txt"}));
  EXPECT_EQ(panel.recent_changes[3], (GitFileChange{"a blank.txt", "added", std::nullopt}));
}

TEST(GitPanel, RepositoryStates) {
  Repo unborn;
  GitPanelData panel = parse_git_status(folder_target(unborn.path()));
  EXPECT_TRUE(panel.is_git_repo);
  EXPECT_EQ(panel.branch, "main");
  EXPECT_EQ(panel.file_status, "No changes");

  unborn.write("first.txt", "1\n");
  // There is no commit to compare with yet, so the staged file must be counted as wholly added.
  unborn.git({"add", "first.txt"});
  panel = parse_git_status(folder_target(unborn.path()));
  EXPECT_EQ(listed(panel.staged_files), "first.txt|added|-|1|0\n");
  EXPECT_EQ(panel.file_status, "1 file changed");

  Repo repo;
  repo.commit("a.txt", "1\n", "one");
  repo.commit("a.txt", "2\n", "two");
  panel = parse_git_status(folder_target(repo.path()));
  EXPECT_EQ(panel, (GitPanelData{true, "main", "No changes", {}, {}, {}}));
  // Detaching gives the branch name "HEAD" and also frees "main", which git would otherwise refuse
  // to check out in the second worktree below.
  repo.git({"checkout", "-q", "--detach", "HEAD~1"});
  EXPECT_EQ(parse_git_status(folder_target(repo.path())).branch, "HEAD");

  // A worktree's ".git" is a file; a folder without one is no repository,
  // whatever repository lies above it.
  repo.git({"worktree", "add", "-q", repo.top() + "/linked", "main"});
  EXPECT_TRUE(parse_git_status(folder_target(repo.top() + "/linked")).is_git_repo);
  std::filesystem::create_directory(repo.file("sub"));
  const GitPanelData none = parse_git_status(folder_target(repo.file("sub")));
  EXPECT_EQ(none, (GitPanelData{false, "", "No repository", {}, {}, {}}));
  EXPECT_FALSE(parse_git_status(folder_target(repo.file("no-such-folder"))).is_git_repo);
}

TEST(GitPanel, SortingAndAnUntrackedLinkOutOfTheRoot) {
  Repo repo;
  repo.commit("keep", "k\n", "base");
  for (const char* name : {"b.txt", "A.txt", "a.txt", "İ.txt", "i.txt"}) repo.write(name, "1\n2\n");
  // This file lies beside the repository's root, not in it. The link to it must be listed with 0
  // additions, as the target's four lines are not the link's own.
  repo.write("../outside.txt", "1\n2\n3\n4\n");
  std::filesystem::create_symlink("../outside.txt", repo.file("link.txt"));
  const GitPanelData panel = parse_git_status(folder_target(repo.path()));
  // Full lower-case mapping: "İ" becomes "i" and a dot above, after "i.txt".
  std::string order;
  for (const auto& f : panel.unstaged_files) order += f.path + "=" + std::to_string(f.additions) + " ";
  EXPECT_EQ(order, "A.txt=2 a.txt=2 b.txt=2 i.txt=2 İ.txt=2 link.txt=0 ");
}

TEST(GitNumstat, NulListings) {
  // The explicit lengths keep the zero bytes that end each record. A rename has an empty path
  // followed by the old and the new name, and is stored under the new one. Counts of "-", letters
  // or a number past 32 bits become 0, "+4" is read as 4, and the last record is taken although no
  // zero byte closes it.
  const std::string listing = std::string("3\t1\ta.txt\0", 10) + std::string("-\t-\timg.png\0", 12) +
                              std::string("2\t0\t\0old name\0new name\0", 23) +
                              std::string("+4\t99999999999\tbig\0", 19) + "x\ty\tlast";
  const NumstatMap map = parse_git_numstat(listing);
  EXPECT_EQ(map.size(), 5u);
  EXPECT_EQ(map.at("a.txt"), (LineCounts{3, 1}));
  EXPECT_EQ(map.at("img.png"), (LineCounts{0, 0}));
  EXPECT_EQ(map.at("new name"), (LineCounts{2, 0}));
  EXPECT_EQ(map.at("big"), (LineCounts{4, 0}));
  EXPECT_EQ(map.at("last"), (LineCounts{0, 0}));
  EXPECT_TRUE(parse_git_numstat("").empty());
  // A copy and an unmerged file have no word of their own here and are both called modified.
  EXPECT_EQ(git_status_word('A') + git_status_word('D') + git_status_word('R') + git_status_word('C') +
                git_status_word('U'),
            "addeddeletedrenamedmodifiedmodified");
}

}  // namespace
}  // namespace quarrow::git
