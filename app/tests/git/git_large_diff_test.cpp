// Diffs and details stay small whatever the file: a patch over its bounds is
// answered as too large to show, with its status and counts, and is never
// read whole; the panel of a repository holding a 500 MB file has git count
// it without reading it.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "git/git_commit_details.hpp"
#include "git/git_file_diff.hpp"
#include "git/git_fixture.hpp"
#include "git/git_panel.hpp"
#include "git/git_runner.hpp"
#include "git/recorded_git.hpp"

namespace quarrow::git {
namespace {

using quarrow_test::Repo;

// `lines` lines of `width` bytes each (the line feed included), written a
// piece at a time.
void write_lines(const std::string& path, std::size_t lines, std::size_t width) {
  std::string line(width - 1, 'x');
  line.push_back('\n');
  std::string piece;
  for (int i = 0; i < 4096; ++i) piece += line;
  std::ofstream out(path, std::ios::binary);
  for (std::size_t left = lines; left > 0;) {
    const std::size_t n = std::min<std::size_t>(left, 4096);
    out.write(piece.data(), static_cast<std::streamsize>(n * line.size()));
    left -= n;
  }
}

std::string head(const Repo& repo) { return trim_text(repo.git({"rev-parse", "HEAD"})); }

TEST(GitLargeDiff, OverEitherBoundOnlyTheCountsAreAnswered) {
  struct Case {
    const char* name;
    std::size_t lines;
    std::size_t width;
    bool too_large;
  } cases[] = {
      {"small", 1000, 20, false},
      {"just under the line bound", kDiffLineLimit - 10, 8, false},
      {"over the line bound in short lines", kDiffLineLimit + 10, 8, true},
      {"over the text bound in few lines", 500, (kDiffTextLimit / 500) + 100, true},
  };
  for (const auto& c : cases) {
    Repo repo;
    repo.commit("keep.txt", "k\n", "base");
    write_lines(repo.file("data.csv"), c.lines, c.width);
    repo.git({"add", "data.csv"});
    const auto target = local_target(repo);

    auto diff = file_diff_on_target(target, "data.csv");
    ASSERT_TRUE(diff.ok()) << c.name << ": " << diff.error();
    EXPECT_EQ(diff->status, "added") << c.name;
    EXPECT_EQ(diff->too_large, c.too_large) << c.name;
    if (c.too_large) {
      EXPECT_TRUE(diff->diff.empty()) << c.name;
      EXPECT_EQ(diff->additions, c.lines) << c.name;
      EXPECT_EQ(diff->deletions, 0u) << c.name;
      EXPECT_FALSE(diff->modified_content) << c.name;
    } else {
      EXPECT_NE(diff->diff.find("+++ b/data.csv"), std::string::npos) << c.name;
    }

    repo.git({"commit", "-q", "-m", "data"});
    auto details = commit_details_on_target(target, head(repo), 100000);
    ASSERT_TRUE(details.ok()) << c.name << ": " << details.error();
    ASSERT_EQ(details->files.size(), 1u) << c.name;
    const auto& file = details->files[0];
    EXPECT_EQ(file.additions, c.lines) << c.name;
    EXPECT_EQ(file.status, "A") << c.name;
    if (c.too_large) {
      EXPECT_TRUE(file.truncated) << c.name;
      EXPECT_TRUE(file.diff.empty()) << c.name;
      EXPECT_EQ(file.line_count, c.lines) << c.name;
    } else {
      EXPECT_FALSE(file.truncated) << c.name;
      EXPECT_NE(file.diff.find("+++ b/data.csv"), std::string::npos) << c.name;
    }
  }
}

// Each run of a view: its arguments and what git held (or "cut").
std::string shown(const std::vector<quarrow_test::RecordedGitRun>& runs) {
  std::string out;
  for (const auto& r : runs) {
    for (const auto& a : r.args) out += a + " ";
    out += r.peak ? "(" + std::to_string(*r.peak >> 20) + " MiB)\n" : "(cut)\n";
  }
  return out;
}

// A 500 MB dump staged, committed and changed in place: every view answers
// with its counts, has git read the file no more often than its count and its
// texts need, the panel has git read it not at all, and the program stays far
// below the file's size. How fast against git's own runs is a benchmark's
// question (bench_git_large_file).
TEST(GitLargeDiff, FiveHundredMegabyteFile) {
  Repo repo;
  repo.commit("keep.txt", "k\n", "base");
  constexpr std::size_t kLines = 5'000'000;
  constexpr std::uint64_t kFileBytes = kLines * 100;
  write_lines(repo.file("dump.csv"), kLines, 100);
  repo.git({"add", "dump.csv"});
  const auto target = local_target(repo);
  quarrow_test::RecordedGit git;
  // A run that held a fifth of the file read it; one that ends far below did not. A status
  // reads it only where git's index cannot vouch for it, which is git's own affair.
  const auto read_it = [&](const std::vector<quarrow_test::RecordedGitRun>& runs) {
    return std::count_if(runs.begin(), runs.end(),
                         [](const auto& r) { return !r.runs("status") && r.may_have_held(kFileBytes / 5); });
  };
  // Git's count of the file and the one or two texts the answer needs.
  constexpr long kReadsAtMost = 3;

  auto staged = file_diff_on_target(target, "dump.csv");
  auto runs = git.take();
  ASSERT_TRUE(staged.ok()) << staged.error();
  EXPECT_TRUE(staged->too_large);
  EXPECT_EQ(staged->additions, kLines);
  EXPECT_LE(read_it(runs), kReadsAtMost) << shown(runs);

  auto panel = parse_git_status(target);
  runs = git.take();
  EXPECT_EQ(panel.recent_changes.size(), 1u);
  EXPECT_EQ(read_it(runs), 0) << "the panel diffed the file to count it\n" << shown(runs);

  repo.git({"commit", "-q", "-m", "dump"});
  git.take();
  auto details = commit_details_on_target(target, head(repo), 10000);
  runs = git.take();
  ASSERT_TRUE(details.ok()) << details.error();
  ASSERT_EQ(details->files.size(), 1u);
  EXPECT_TRUE(details->files[0].truncated);
  EXPECT_EQ(details->files[0].additions, kLines);
  EXPECT_LE(read_it(runs), kReadsAtMost) << shown(runs);

  // Changed in place at its end: a small diff still shows, its texts do not.
  std::ofstream(repo.file("dump.csv"), std::ios::app) << "one more line\n";
  auto changed = file_diff_on_target(target, "dump.csv");
  runs = git.take();
  ASSERT_TRUE(changed.ok()) << changed.error();
  EXPECT_EQ(changed->status, "modified");
  EXPECT_FALSE(changed->too_large);
  EXPECT_NE(changed->diff.find("+one more line"), std::string::npos);
  EXPECT_FALSE(changed->original_content);
  EXPECT_FALSE(changed->modified_content);
  EXPECT_LE(read_it(runs), kReadsAtMost) << shown(runs);

  rusage usage{};
  ASSERT_EQ(::getrusage(RUSAGE_SELF, &usage), 0);
  EXPECT_LT(usage.ru_maxrss, 200 * 1024) << "peak resident KiB";
}

}  // namespace
}  // namespace quarrow::git
