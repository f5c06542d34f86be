// The diff of one changed file, with both sides of its text, against a real
// repository.

#include <gtest/gtest.h>

#include <filesystem>

#include "git/git_file_diff.hpp"
#include "git/git_fixture.hpp"

namespace quarrow::git {
namespace {

using quarrow_test::Repo;

// Sets up one repository that differs from HEAD in several ways, staged, unstaged and untracked,
// then asks for the diff of one path at a time. The original side is HEAD's text and the modified
// side the present one. A side that does not exist is an empty string, while content held back, as
// for binary files, is nullopt. A separate table ties file names to languages.
TEST(GitFileDiff, EachKindOfChange) {
  Repo repo;
  repo.write("mod.txt", "one\r\ntwo\r\n");
  repo.write("gone.txt", "bye\n");
  repo.write("old.txt", "1\n2\n3\n4\n5\n");
  // Text in HEAD and binary in the work tree: one binary side is enough for both contents to be
  // left out.
  repo.write("bin.dat", "text\n");
  repo.git({"add", "-A"});
  repo.git({"commit", "-q", "-m", "base"});
  repo.write("mod.txt", "one\r\nTWO\r\n");
  repo.git({"rm", "-q", "gone.txt"});
  repo.git({"mv", "old.txt", "new.txt"});
  repo.write("staged.ts", "let a = 1;\n");
  repo.git({"add", "staged.ts"});
  repo.write("fresh.md", "# New\n");
  // The length of 3 keeps the NUL in the middle, which makes the file binary to git.
  repo.write("bin.dat", std::string("a\0b", 3));
  // Lands beside the repository, still inside its temporary folder, so the link below leads out of
  // the work tree.
  repo.write("../secret.txt", "outside\n");
  std::filesystem::create_symlink("../secret.txt", repo.file("link.txt"));
  const process::WorkspaceTarget target = process::LocalTarget{repo.path()};

  auto mod = file_diff_on_target(target, "mod.txt");
  ASSERT_TRUE(mod.ok()) << mod.error();
  EXPECT_EQ(mod->status, "modified");
  EXPECT_NE(mod->diff.find("+TWO\r\n"), std::string::npos) << mod->diff;  // line ends kept in the diff
  // Both contents have their CRLF line ends turned into plain line feeds, unlike the patch above.
  EXPECT_EQ(mod->original_content, "one\ntwo\n");
  EXPECT_EQ(mod->modified_content, "one\nTWO\n");
  EXPECT_EQ(mod->language, "plaintext");
  EXPECT_FALSE(mod->is_binary);

  auto gone = file_diff_on_target(target, "gone.txt");
  EXPECT_EQ(gone->status, "deleted");
  EXPECT_EQ(gone->original_content, "bye\n");
  EXPECT_EQ(gone->modified_content, "");

  auto renamed = file_diff_on_target(target, "new.txt");
  EXPECT_EQ(renamed->status, "renamed");
  EXPECT_EQ(renamed->previous_path, "old.txt");
  EXPECT_EQ(renamed->original_content, "1\n2\n3\n4\n5\n");  // the old path's HEAD text
  EXPECT_EQ(renamed->modified_content, "1\n2\n3\n4\n5\n");

  auto staged = file_diff_on_target(target, "staged.ts");
  EXPECT_EQ(staged->status, "added");
  EXPECT_NE(staged->diff.find("+let a = 1;"), std::string::npos);
  EXPECT_EQ(staged->language, "typescript");
  EXPECT_EQ(staged->original_content, "");

  auto fresh = file_diff_on_target(target, "fresh.md");
  // The text expected for an untracked file has no index line and does not end in a line feed.
  EXPECT_EQ(fresh->diff,
            "diff --git a/fresh.md b/fresh.md\nnew file mode 100644\n--- /dev/null\n+++ b/fresh.md\n@@ -0,0 "
            "+1,1 @@\n+# New");
  EXPECT_EQ(fresh->modified_content, "# New\n");
  EXPECT_EQ(fresh->language, "markdown");

  auto bin = file_diff_on_target(target, "bin.dat");
  EXPECT_TRUE(bin->is_binary);
  EXPECT_EQ(bin->original_content, std::nullopt);
  EXPECT_EQ(bin->modified_content, std::nullopt);
  EXPECT_NE(bin->diff.find("Binary files"), std::string::npos);

  // An untracked link out of the work tree shows none of the file it points at.
  auto link = file_diff_on_target(target, "link.txt");
  ASSERT_TRUE(link.ok()) << link.error();
  EXPECT_EQ(link->modified_content, std::nullopt);
  EXPECT_EQ(link->diff.find("outside"), std::string::npos) << link->diff;

  // Paths are matched exactly: another letter case or a leading "./" does not find mod.txt, and
  // keep.txt does not exist here.
  for (const char* other : {"MOD.txt", "./mod.txt", "keep.txt"}) {
    auto missing = file_diff_on_target(target, other);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "File is no longer changed.");
  }
  // The folder lies inside the repository's work tree and is still refused, so a repository
  // further up does not count for the workspace.
  std::filesystem::create_directory(repo.file("plain"));
  EXPECT_EQ(file_diff_on_target(process::LocalTarget{repo.file("plain")}, "x").error(),
            "Workspace is not a Git repository.");
}

TEST(GitFileDiff, Languages) {
  // The ending after the last dot decides, in any letter case. A bare ".ts" counts as an ending,
  // while "ts" without a dot does not.
  const std::pair<const char*, const char*> cases[] = {
      {"a.TSX", "typescript"},  {"types.d.ts", "typescript"}, {".ts", "typescript"},
      {"x.jsx", "javascript"},  {"lib.rs", "rust"},           {"README.MD", "markdown"},
      {"a.htm", "html"},        {"ci.yaml", "yaml"},          {"run.sh", "shell"},
      {"c.toml", "toml"},       {"Makefile", "plaintext"},    {"ts", "plaintext"},
      {"src\\app.json", "json"}};
  for (const auto& [path, language] : cases) EXPECT_EQ(diff_language(path), language) << path;
}

}  // namespace
}  // namespace quarrow::git
