/*
 * Checks which files the code walk lists, by running the built code-walk program and comparing its
 * output with what ripgrep and git list for the same tree. Those two know nothing of the pruned
 * folder names, so less_pruned first takes such paths out of their lists. Results are held as
 * sets, which makes the comparisons independent of order. The library call walk_code_files is then
 * held to the same answer as the program.
 */
#include "workspace/code_intel_walk.hpp"

#include <filesystem>

#include "support/walk_fixture.hpp"

namespace quarrow::workspace {
namespace {

using quarrow_test::IsolatedGit;
using quarrow_test::make_tree;
using quarrow_test::TempDir;

// Drives both the name test and the tree built below, so a name added here is also tried as a
// folder at the root and under src.
const std::vector<std::string> kPruned = {
    "out",    ".git",   "dist",    "venv",        ".pnpm",       "build",        ".venv",
    "target", "vendor", ".gradle", "__pycache__", ".mypy_cache", "node_modules", ".pytest_cache"};

// The comparison is exact: another case, a trailing blank, a missing dot or an empty name does not
// match.
TEST(CodeWalk, SkippedFolderNamesMatchExactly) {
  for (const auto& name : kPruned) EXPECT_TRUE(is_skipped_code_dir(name)) << name;
  for (const char* name : {"Build", "NODE_MODULES", "outs", "dist ", "", "git", ".Git"})
    EXPECT_FALSE(is_skipped_code_dir(name)) << name;
}

// Without the paths that lie in a pruned folder.
std::set<std::string> less_pruned(const std::string& root, const std::set<std::string>& files) {
  // Only parts followed by a slash are tested, since the last part is the file's own name. For
  // "src/build/f.ts" the loop tests src, then build, and drops the path; "lib/build" tests lib
  // alone and stays.
  std::set<std::string> kept;
  for (const auto& f : files) {
    bool pruned = false;
    std::string below;
    for (std::size_t i = 0, slash; !pruned && (slash = f.find('/', i)) != std::string::npos; i = slash + 1) {
      below += (below.empty() ? "" : "/") + f.substr(i, slash - i);
      const std::string name = f.substr(i, slash - i);
      // The link test needs the path from the root down to this part, so below must already
      // include it. A link with a pruned name does not count as a pruned folder.
      pruned = is_skipped_code_dir(name) && !std::filesystem::is_symlink(root + "/" + below);
    }
    if (!pruned) kept.insert(f);
  }
  return kept;
}

// Expects one relative path per output line. Going through a set drops the order and would also
// hide a path printed twice.
std::set<std::string> code_walk_tool(const IsolatedGit& git, const std::string& root) {
  const std::string out = git.run({quarrow_test::built_program("code-walk"), root}, root);
  std::set<std::string> lines;
  std::stringstream in(out);
  for (std::string line; std::getline(in, line);) lines.insert(line);
  return lines;
}

// Splits the list at the dotted folder, whose .ignore file ripgrep obeys and git does not. The
// rfind from position 0 is a plain prefix test.
std::set<std::string> inside(const std::set<std::string>& files, bool in_dotted) {
  std::set<std::string> out;
  for (const auto& f : files)
    if ((f.rfind("dotted/", 0) == 0) == in_dotted) out.insert(f);
  return out;
}

TEST(CodeWalk, ToolListsWhatGitAndRipgrepList) {
  IsolatedGit git;
  TempDir top;
  // The root carries a pruned name itself: it is still walked.
  const std::string root = top.file("build");
  // This .gitignore lies above the repository made below, so its *.ts rule must not reach a.ts
  // inside.
  make_tree(top.path(), {{".gitignore", "*.ts\n"}, {"build/", ""}});
  git.git_init(root);
  // The rules overlap on purpose: /gen/ is tied to the root, so src/gen/g.ts stays, and !keep.log
  // in src overrides the *.log rule from above.
  quarrow_test::Tree tree = {
      {".gitignore", "*.log\n/gen/\n"},
      {"a.ts", ""},
      {"a.log", ""},
      {"gen/g.ts", ""},
      {"src/gen/g.ts", ""},
      {"src/.gitignore", "!keep.log\n*.tmp\n"},
      {"src/keep.log", ""},
      {"src/x.tmp", ""},
      {"src/Main.java", ""},
      {"lib/build", ""},  // a file of a pruned name stays
      {"src/Build/b.java", ""},
      {"src/Node_Modules/n.js", ""},
      {"src/nested/deep/d.go", ""},
      {".hidden/h.py", ""},
      {".github/ci.yml", ""},
      {"x.info", ""},
      {"x.global", ""},
      {"linked.ts", "->a.ts"},
      {"vendor-link", "->src"},
      {"dotted/.ignore", "*.md\n!*.log\n"},
      {"dotted/readme.md", ""},
      {"dotted/kept.log", ""},
      {"dotted/d.ts", ""},
  };
  for (const auto& name : kPruned) {
    // git_init has already made a real .git in the root, so no sample files are planted under that
    // name.
    if (name == ".git") continue;
    tree.push_back({name + "/f.ts", ""});
    tree.push_back({"src/" + name + "/f.ts", ""});
  }
  make_tree(root, tree);
  // Two more rule sources besides the .gitignore files: the repository's own exclude file and the
  // user's global ignore file. They hide x.info and x.global.
  quarrow_test::write_file(root + "/.git/info/exclude", "*.info\n");
  quarrow_test::write_file(git.xdg("git/ignore"), "*.global\n");

  const auto walked = code_walk_tool(git, root);
  EXPECT_TRUE(walked.count("lib/build") && walked.count("src/Build/b.java") && walked.count("src/keep.log"));
  EXPECT_TRUE(walked.count(".hidden/h.py") && walked.count("a.ts") && walked.count("dotted/kept.log"));
  EXPECT_EQ(walked, less_pruned(root, git.ripgrep_files(root)));
  // Compared outside dotted only: there kept.log is listed because .ignore lifts the *.log rule,
  // which git would still apply.
  EXPECT_EQ(inside(walked, false), inside(less_pruned(root, git.git_untracked(root)), false));

  // The same through the library, relative paths below the canonical root.
  auto walk = walk_code_files(root + "/./src/..");
  ASSERT_TRUE(walk.ok()) << walk.error();
  EXPECT_EQ(walk->root, std::filesystem::canonical(root).string());
  EXPECT_EQ(std::set<std::string>(walk->files.begin(), walk->files.end()), walked);
}

// Without a repository the .gitignore files have no effect, so a.ts and sub/b.py are listed
// although rules name them. The .ignore file still counts and hides sub/c.go, and node_modules is
// still pruned.
TEST(CodeWalk, OutsideAWorkTreeGitignoreChangesNothing) {
  IsolatedGit git;
  TempDir top{quarrow_test::outside_work_trees("quarrow-test")};
  make_tree(top.path(), {{".gitignore", "*.ts\n"},
                         {"a.ts", ""},
                         {"sub/.gitignore", "*\n"},
                         {"sub/b.py", ""},
                         {"sub/.ignore", "c.go\n"},
                         {"sub/c.go", ""},
                         {"node_modules/m.js", ""}});
  const auto walked = code_walk_tool(git, top.path());
  EXPECT_EQ(walked,
            (std::set<std::string>{".gitignore", "a.ts", "sub/.gitignore", "sub/.ignore", "sub/b.py"}));
  EXPECT_EQ(walked, less_pruned(top.path(), git.ripgrep_files(top.path())));
}

TEST(CodeWalk, MissingRootFails) {
  TempDir top;
  EXPECT_FALSE(walk_code_files(top.file("missing")).ok());
}

}  // namespace
}  // namespace quarrow::workspace
