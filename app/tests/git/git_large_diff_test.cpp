// Diffs and details stay small whatever the file: a patch over its bounds is
// answered as too large to show, with its status and counts, and is never
// read whole; the panel of a repository holding a 500 MB file takes about
// what git's own status takes.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <string>

#include "git/git_commit_details.hpp"
#include "git/git_file_diff.hpp"
#include "git/git_fixture.hpp"
#include "git/git_panel.hpp"
#include "git/git_runner.hpp"
#include "support/time_bound.hpp"

namespace quarrow::git {
namespace {

using quarrow_test::Repo;
using Clock = std::chrono::steady_clock;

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

// A 500 MB dump staged, committed and changed in place: every view answers
// within seconds and the program stays far below the file's size.
TEST(GitLargeDiff, FiveHundredMegabyteFile) {
  Repo repo;
  repo.commit("keep.txt", "k\n", "base");
  constexpr std::size_t kLines = 5'000'000;
  write_lines(repo.file("dump.csv"), kLines, 100);
  repo.git({"add", "dump.csv"});
  const auto target = local_target(repo);

  auto timed = [](auto&& view) {
    const auto start = Clock::now();
    auto answer = view();
    return std::pair{std::move(answer), Clock::now() - start};
  };
  // Each view is held to git's own count of the same change, timed beside it:
  // a loaded machine slows both, a view that reads the file whole does not keep up.
  const auto git_run = [&](std::vector<std::string> args) {
    const auto start = Clock::now();
    EXPECT_TRUE(run_git_output(target, args).ok());
    return Clock::now() - start;
  };
  const auto git_took = [&](std::vector<std::string> args) {
    return 3 * git_run(std::move(args)) + std::chrono::seconds(5);
  };
  const auto staged_git = git_run({"diff", "--cached", "--numstat", "--", "dump.csv"});
  const auto staged_bound = 3 * staged_git + std::chrono::seconds(5);
  auto [staged, staged_took] = timed([&] { return file_diff_on_target(target, "dump.csv"); });
  ASSERT_TRUE(staged.ok()) << staged.error();
  EXPECT_TRUE(staged->too_large);
  EXPECT_EQ(staged->additions, kLines);
  EXPECT_LT(staged_took, staged_bound);

  auto [status_run, status_took] = timed([&] { return run_git_output(target, {"status", "--porcelain"}); });
  ASSERT_TRUE(status_run.ok());
  auto [panel, panel_took] = timed([&] { return parse_git_status(target); });
  EXPECT_EQ(panel.recent_changes.size(), 1u);
  // Counting the file by a diff would add what git's own count of it took.
  EXPECT_LT(panel_took, status_took + quarrow_test::half_of(staged_git))
      << "the panel diffed the file to count it";

  repo.git({"commit", "-q", "-m", "dump"});
  const auto details_bound = git_took({"show", "--numstat", "--format=", "HEAD"});
  auto [details, details_took] = timed([&] { return commit_details_on_target(target, head(repo), 10000); });
  ASSERT_TRUE(details.ok()) << details.error();
  ASSERT_EQ(details->files.size(), 1u);
  EXPECT_TRUE(details->files[0].truncated);
  EXPECT_EQ(details->files[0].additions, kLines);
  EXPECT_LT(details_took, details_bound);

  // Changed in place at its end: a small diff still shows, its texts do not.
  std::ofstream(repo.file("dump.csv"), std::ios::app) << "one more line\n";
  const auto changed_bound = git_took({"diff", "--numstat", "--", "dump.csv"});
  auto [changed, changed_took] = timed([&] { return file_diff_on_target(target, "dump.csv"); });
  ASSERT_TRUE(changed.ok()) << changed.error();
  EXPECT_EQ(changed->status, "modified");
  EXPECT_FALSE(changed->too_large);
  EXPECT_NE(changed->diff.find("+one more line"), std::string::npos);
  EXPECT_FALSE(changed->original_content);
  EXPECT_FALSE(changed->modified_content);
  EXPECT_LT(changed_took, changed_bound);

  rusage usage{};
  ASSERT_EQ(::getrusage(RUSAGE_SELF, &usage), 0);
  EXPECT_LT(usage.ru_maxrss, 200 * 1024) << "peak resident KiB";
}

}  // namespace
}  // namespace quarrow::git
