// Commit details against real commits: names, renames, binary and image
// files, the line limit, and hashes that never become options.

#include <gtest/gtest.h>

#include <filesystem>

#include "git/git_commit_details.hpp"
#include "git/git_fixture.hpp"

namespace quarrow::git {
namespace {

using quarrow_test::Repo;

const GitCommitFileChange* file(const GitCommitDetails& d, const std::string& path) {
  for (const auto& f : d.files)
    if (f.path == path) return &f;
  ADD_FAILURE() << "no file " << path;
  static GitCommitFileChange none;
  return &none;
}

TEST(GitCommitDetails, FilesCountsAndPatches) {
  Repo repo;
  repo.write("old name.txt", "1\n2\n3\n4\n5\n6\n7\n8\n");
  repo.write("keep.txt", "k\n");
  repo.write("gone.txt", "g\n");
  repo.git({"add", "-A"});
  repo.git({"commit", "-q", "-m", "root"});
  const std::string root = repo.head();
  repo.git({"mv", "old name.txt", "ü new.txt"});
  repo.write("ü new.txt", "1\n2\n3\n4\n5\n6\n7\n8\n9\n");
  repo.write("Logo.PNG", std::string("\x89PNG\0", 5));
  repo.write("keep.txt", "k\nl\n");
  repo.git({"rm", "-q", "gone.txt"});
  repo.git({"add", "-A"});
  repo.git({"commit", "-q", "-m", "Second\n\nWith a body"});
  const process::WorkspaceTarget target = process::LocalTarget{repo.path()};

  auto d = commit_details_on_target(target, "HEAD", 10000);
  ASSERT_TRUE(d.ok()) << d.error();
  EXPECT_EQ(d->sha, repo.head());
  EXPECT_EQ(d->summary, "Second");
  EXPECT_EQ(d->message, "Second\n\nWith a body");
  EXPECT_EQ(d->author_email, "author@example.com");
  EXPECT_EQ(d->parents, (std::vector<std::string>{root}));
  ASSERT_EQ(d->files.size(), 4u);
  const auto* renamed = file(*d, "ü new.txt");
  EXPECT_EQ(renamed->status, "R");
  EXPECT_EQ(renamed->old_path, "old name.txt");
  EXPECT_EQ(renamed->additions, 1u);
  EXPECT_NE(renamed->diff.find("rename from old name.txt"), std::string::npos) << renamed->diff;
  const auto* image = file(*d, "Logo.PNG");
  EXPECT_EQ(image->status, "A");
  EXPECT_TRUE(image->is_image);
  EXPECT_TRUE(image->is_binary);
  EXPECT_EQ(image->additions + image->deletions, 0u);
  EXPECT_EQ(file(*d, "gone.txt")->status, "D");
  const auto* keep = file(*d, "keep.txt");
  EXPECT_EQ(keep->status, "M");
  EXPECT_EQ(d->total_additions, 2u);  // keep.txt and the rename
  EXPECT_EQ(d->total_deletions, 1u);  // gone.txt

  // keep.txt's patch has its line count exactly; one line fewer cuts it.
  const std::uint32_t lines = keep->line_count;
  EXPECT_EQ(keep->diff.back(), '\n');
  auto whole = commit_details_on_target(target, "HEAD", lines);
  EXPECT_FALSE(file(*whole, "keep.txt")->truncated);
  auto cut = commit_details_on_target(target, "HEAD", lines - 1);
  const auto* cut_keep = file(*cut, "keep.txt");
  EXPECT_TRUE(cut_keep->truncated);
  EXPECT_EQ(cut_keep->line_count, lines);
  EXPECT_EQ(cut_keep->diff + "\n+l\n", keep->diff);
  auto zero = commit_details_on_target(target, "HEAD", 0);
  EXPECT_EQ(file(*zero, "keep.txt")->diff, "");
  EXPECT_TRUE(file(*zero, "keep.txt")->truncated);

  auto first = commit_details_on_target(target, root, 10000);
  EXPECT_TRUE(first->parents.empty());
  for (const auto& f : first->files) EXPECT_EQ(f.status, "A") << f.path;
}

TEST(GitCommitDetails, HashesThatAreNoCommit) {
  Repo repo;
  repo.commit("a.txt", "1\n", "one");
  const process::WorkspaceTarget target = process::LocalTarget{repo.path()};
  const std::string written = repo.top() + "/written.txt";
  for (const std::string& hash : std::vector<std::string>{"--output=" + written, "0123456789abcdef", ""}) {
    auto d = commit_details_on_target(target, hash, 10);
    ASSERT_FALSE(d.ok()) << hash;
    EXPECT_EQ(d.error().rfind("fatal: ", 0), 0u) << d.error();
  }
  EXPECT_FALSE(std::filesystem::exists(written));
  EXPECT_TRUE(is_image_path("a/photo.JPEG"));
  EXPECT_TRUE(is_image_path("x.tiff"));
  EXPECT_FALSE(is_image_path("png"));
  EXPECT_FALSE(is_image_path("a.pngx"));
}

}  // namespace
}  // namespace quarrow::git
