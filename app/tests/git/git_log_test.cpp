// The log summary against real repositories and a bare file:// upstream.

#include <gtest/gtest.h>

#include "git/git_fixture.hpp"
#include "git/git_log.hpp"

namespace quarrow::git {
namespace {

using quarrow_test::git_in;
using quarrow_test::Repo;

// Checks the log summary on real repositories: how many commits it lists, how it compares the
// branch with its upstream, and how one line of git's output is parsed. The upstream is a bare
// repository reached by a file URL, and a second clone-like repository pushes to it so that both
// sides gain commits. Entries come newest first, and this helper joins their subjects in that
// order, in brackets so that an empty subject still shows.
std::string subjects(const std::vector<GitLogEntry>& entries) {
  std::string out;
  for (const auto& e : entries) out += "[" + e.summary + "]";
  return out;
}

TEST(GitLog, LongHistoryAndAnEmptySubject) {
  Repo repo;
  // With the empty subject below this makes 56 commits, of which the summary holds the newest 50:
  // entry 0 is the empty one, entry i is "commit 56 - i", so entry 49 is "commit 7".
  for (int i = 1; i <= 55; ++i) repo.commit("n.txt", std::to_string(i), "commit " + std::to_string(i));
  repo.commit("n.txt", "last", "");
  const GitLogResponse log = query_git_log_summary(local_target(repo));
  EXPECT_EQ(log.total, 50u);
  ASSERT_EQ(log.entries.size(), 50u);
  EXPECT_EQ(log.entries[0].summary, "");
  EXPECT_EQ(log.entries[0].sha, repo.head());
  EXPECT_EQ(log.entries[0].author, "Test Author");
  EXPECT_GT(log.entries[0].timestamp, 1'600'000'000);
  EXPECT_EQ(log.entries[1].summary, "commit 55");
  EXPECT_EQ(log.entries[49].summary, "commit 7");
  EXPECT_EQ(log.upstream, std::nullopt);
  EXPECT_EQ(log.ahead + log.behind, 0u);
  EXPECT_TRUE(log.ahead_entries.empty() && log.behind_entries.empty());

  Repo unborn;
  EXPECT_EQ(query_git_log_summary(local_target(unborn)), GitLogResponse{});
}

TEST(GitLog, AheadAndBehindAFileUpstream) {
  Repo origin(true, "origin.git");
  const std::string url = "file://" + origin.path();
  Repo mine;
  mine.commit("a.txt", "1\n", "base");
  mine.git({"remote", "add", "origin", url});
  mine.git({"push", "-q", "-u", "origin", "main"});

  Repo other(false, "other");
  other.git({"pull", "-q", url, "main"});
  other.commit("b.txt", "theirs\n", "theirs");
  other.git({"push", "-q", url, "HEAD:main"});

  mine.commit("c.txt", "1\n", "mine 1");
  mine.commit("c.txt", "2\n", "mine 2");
  mine.git({"fetch", "-q", "origin"});
  // Git's own count confirms the setup before the summary is tested: the left number is commits
  // found only in origin/main, the right those only in HEAD.
  const std::string counts = mine.git({"rev-list", "--left-right", "--count", "origin/main...HEAD"});
  EXPECT_EQ(counts, "1\t2\n");

  GitLogResponse log = query_git_log_summary(local_target(mine));
  EXPECT_EQ(log.upstream, "origin/main");
  EXPECT_EQ(log.behind, 1u);
  EXPECT_EQ(log.ahead, 2u);
  EXPECT_EQ(subjects(log.ahead_entries), "[mine 2][mine 1]");
  EXPECT_EQ(subjects(log.behind_entries), "[theirs]");
  EXPECT_EQ(subjects(log.entries), "[mine 2][mine 1][base]");

  // An upstream whose branch is gone counts as none.
  mine.git({"push", "-q", "origin", "HEAD:refs/heads/feature"});
  // The push above also made the local ref origin/feature, which --track needs here.
  mine.git({"checkout", "-q", "-b", "topic", "--track", "origin/feature"});
  origin.git({"update-ref", "-d", "refs/heads/feature"});
  // Pruning removes that local ref, while the configuration of "topic" still names it as its
  // upstream.
  mine.git({"fetch", "-q", "--prune", "origin"});
  log = query_git_log_summary(local_target(mine));
  EXPECT_EQ(log.upstream, std::nullopt);
  EXPECT_EQ(log.ahead + log.behind, 0u);
  EXPECT_EQ(log.total, 3u);
}

TEST(GitLog, LogLines) {
  struct Case {
    std::string line;
    std::optional<GitLogEntry> entry;
  };
  // The first three tabs split the fields and later ones belong to the subject. Blanks around a
  // field are dropped, a missing subject is read as empty, but a time that is absent or no number
  // rejects the line.
  const Case cases[] = {
      {"abc\tAda\t1700000000\tFix it", GitLogEntry{"abc", "Fix it", "Ada", 1700000000}},
      {" abc \t Ada \t +5 \t tabs\tinside ", GitLogEntry{"abc", "tabs\tinside", "Ada", 5}},
      {"abc\tAda\t-7", GitLogEntry{"abc", "", "Ada", -7}},
      {"abc\tAda\tsoon\tx", std::nullopt},
      {"abc\tAda\t\tx", std::nullopt},
      {"abc\tAda", std::nullopt},
      {"abc", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_git_log_line(c.line), c.entry) << c.line;
}

}  // namespace
}  // namespace quarrow::git
