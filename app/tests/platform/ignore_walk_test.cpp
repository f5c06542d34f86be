/*
 * Compares the files that walk_ignoring lists with what git or ripgrep lists for the same tree. A
 * test builds a tree in a temporary folder, adds ignore sources at several levels, takes the
 * expected set from the tool and checks it against walked_files. Git is the judge where only its
 * own sources count, ripgrep where .ignore files take part. Extra checks on the expected set make
 * sure that the tree really exercises the rule in question, since two lists could also agree for a
 * lesser reason. The last test covers folders that cannot be read.
 */
#include "platform/ignore_walk.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/walk_fixture.hpp"

namespace quarrow {
namespace {

using quarrow_test::IsolatedGit;
using quarrow_test::make_tree;
using quarrow_test::TempDir;
using quarrow_test::Tree;

// Gives the walk's regular files as a set, so the order in which threads deliver them does not
// matter. Entries of other kinds, such as folders and links, are left out.
std::set<std::string> walked_files(const std::string& root, unsigned threads = 0) {
  IgnoreWalkOptions options;
  // git and `rg -g '!.git'` never list the repository's own folder.
  options.prune_directory = [](std::string_view name) { return name == ".git"; };
  options.threads = threads;
  auto walk = walk_ignoring(root, options);
  EXPECT_TRUE(walk.ok()) << walk.error();
  std::set<std::string> files;
  // EXPECT_TRUE records a failed walk but does not return, so the entries must not be reached
  // without this check.
  if (!walk) return files;
  for (const auto& e : walk->entries)
    if (e.kind == WalkEntryKind::file) files.insert(e.path);
  return files;
}

// Every pattern form in nested .gitignore files, with info/exclude, the
// global file and hidden entries and links among them; no .ignore file.
const Tree kGitTree = {
    {".gitignore",
     "# comment\n\\#hash.txt\ntrailing.txt   \nspaced\\ \n*.log\n!keep.log\n/anchored.txt\ndocs/inner.txt\n"
     "dironly/\n?.q\n[ab]x.txt\n[a-c]r.txt\n[!a-c]n.txt\n**/deep.txt\nhole/**\na/**/z.txt\nexcluded/\n"
     "!excluded/back.txt\nstar/*\n!star/keep.txt\n\\!bang.txt\n!keep.info\n"},
    {"#hash.txt", ""},
    {"trailing.txt", ""},
    {"spaced ", ""},
    {"spaced", ""},
    {"x.log", ""},
    {"keep.log", ""},
    {"anchored.txt", ""},
    {"sub/anchored.txt", ""},
    {"docs/inner.txt", ""},
    {"sub/docs/inner.txt", ""},
    {"dironly/f.txt", ""},
    {"sub/dironly", ""},
    {"a.q", ""},
    {"ab.q", ""},
    {"ax.txt", ""},
    {"cx.txt", ""},
    {"br.txt", ""},
    {"dr.txt", ""},
    {"an.txt", ""},
    {"dn.txt", ""},
    {"sub/deep/x/deep.txt", ""},
    {"deep.txt", ""},
    {"hole/h.txt", ""},
    {"hole/in/h.txt", ""},
    {"a/z.txt", ""},
    {"a/b/c/z.txt", ""},
    {"a/b/y.txt", ""},
    {"excluded/back.txt", ""},
    {"star/keep.txt", ""},
    {"star/other.txt", ""},
    {"!bang.txt", ""},
    {"bang.txt", ""},
    {"nested/.gitignore", "!*.log\n/local.txt\n"},
    {"nested/n.log", ""},
    {"nested/local.txt", ""},
    {"nested/sub/local.txt", ""},
    {"nested/sub/.gitignore", "*.log\r\n"},
    {"nested/sub/s.log", ""},
    {".hidden/h.txt", ""},
    {".hidden.txt", ""},
    {"x.info", ""},
    {"keep.info", ""},
    {"y.global", ""},
    {"keep.global", ""},
    {"link.txt", "->keep.log"},
    {"linkdir", "->nested"},
};

// Adds the two git sources that rank below .gitignore files. In kGitTree "keep.info" is hidden by
// info/exclude but brought back by the .gitignore, and "keep.global" is hidden by the global file
// but brought back by info/exclude, so a wrong order of sources changes the list.
void add_git_sources(const IsolatedGit& git, const std::string& repo) {
  quarrow_test::write_file(repo + "/.git/info/exclude", "*.info\n!keep.global\n");
  quarrow_test::write_file(git.xdg("git/ignore"), "*.global\n");
}

TEST(IgnoreWalk, GitSourcesListWhatGitLists) {
  IsolatedGit git;
  TempDir repo;
  git.git_init(repo.path());
  make_tree(repo.path(), kGitTree);
  add_git_sources(git, repo.path());
  const auto expected = git.git_untracked(repo.path());
  // Shows that git read all the sources: "y.global" is hidden by the global file, and
  // "nested/n.log" is back through the nested "!*.log" although the top file hides logs.
  EXPECT_TRUE(expected.count("keep.info") && !expected.count("y.global") && expected.count("nested/n.log"));
  EXPECT_EQ(walked_files(repo.path()), expected);
  // A walk on a single thread must give the same files as the one above.
  EXPECT_EQ(walked_files(repo.path(), 1), expected);
}

TEST(IgnoreWalk, CoreExcludesFileReplacesTheXdgDefault) {
  IsolatedGit git;
  TempDir repo;
  git.git_init(repo.path());
  make_tree(repo.path(), {{"a.global", ""}, {"a.mine", ""}, {"a.local", ""}, {"b.txt", ""}});
  quarrow_test::write_file(git.xdg("git/ignore"), "*.global\n");
  quarrow_test::write_file(git.home() + "/mine", "*.mine\n");
  // The value is quoted, starts with "~/" and has a comment behind it, so the reader of the
  // configuration must handle all three to find the file.
  quarrow_test::write_file(git.home() + "/.gitconfig",
                           "[user]\n\tname = x\n[core]\n\texcludesFile = \"~/mine\" ; why\n");
  const auto from_home = git.git_untracked(repo.path());
  // "a.global" is listed again because the configured file takes the place of the default one
  // instead of adding to it.
  EXPECT_EQ(from_home, (std::set<std::string>{"a.global", "a.local", "b.txt"}));
  EXPECT_EQ(walked_files(repo.path()), from_home);

  // The repository's own configuration is read last.
  quarrow_test::write_file(repo.path() + "/mine-local", "*.local\n");
  git.run({"git", "config", "core.excludesFile", "mine-local"}, repo.path());
  const auto from_repo = git.git_untracked(repo.path());
  // The later setting also replaces the earlier one: "a.mine" returns and "a.local" goes. The
  // ignore file "mine-local" is itself untracked and so appears.
  EXPECT_EQ(from_repo, (std::set<std::string>{"a.global", "a.mine", "b.txt", "mine-local"}));
  EXPECT_EQ(walked_files(repo.path()), from_repo);
}

TEST(IgnoreWalk, SubfolderRootKeepsTheRulesAbove) {
  IsolatedGit git;
  TempDir top;
  const std::string outer = top.file("outer");
  const std::string repo = outer + "/repo";
  // The outer folder lies above the repository. Its .gitignore would hide "a.txt" if it counted,
  // while its .ignore must hide "a.outer".
  make_tree(top.path(), {{"outer/.gitignore", "*.txt\n"}, {"outer/.ignore", "*.outer\n"}});
  std::filesystem::create_directories(repo);
  git.git_init(repo);
  // These rules are written relative to the repository, though the walk starts in "sub".
  // "/sub/anchored.txt" matches only if the walk puts the "sub/" back in front of its own paths.
  make_tree(repo, {{".gitignore", "/sub/anchored.txt\n*.up\nsub/in/gone/\n"},
                   {"sub/.gitignore", "!kept.up\n"},
                   {"sub/anchored.txt", ""},
                   {"sub/b.up", ""},
                   {"sub/kept.up", ""},
                   {"sub/a.txt", ""},
                   {"sub/a.outer", ""},
                   {"sub/in/gone/g.txt", ""},
                   {"sub/in/c.txt", ""}});
  add_git_sources(git, repo);
  // The .gitignore above the work tree's top is no source; git agrees.
  const auto expected = git.git_untracked(repo + "/sub");
  EXPECT_TRUE(expected.count("a.txt") && expected.count("kept.up") && !expected.count("anchored.txt"));
  std::set<std::string> without_outer = walked_files(repo + "/sub");
  EXPECT_FALSE(without_outer.count("a.outer"));  // the .ignore above still counts
  // Git knows nothing of .ignore files and lists "a.outer", so the name is added before the sets
  // are compared. Ripgrep reads both kinds, so its list below needs no such change.
  without_outer.insert("a.outer");
  EXPECT_EQ(without_outer, expected);
  EXPECT_EQ(walked_files(repo + "/sub"), git.ripgrep_files(repo + "/sub"));
}

// .ignore files where ripgrep is the judge: over .gitignore at any depth,
// deeper over shallower, and from the folders above the root.
const Tree kDotIgnoreTree = {
    {".gitignore", "*.log\n*.dat\n/out-dir/\n"},
    {".ignore", "!important.log\n*.tmp\n"},
    {"important.log", ""},
    {"other.log", ""},
    {"a.tmp", ""},
    {"out-dir/o.txt", ""},
    {"sub/.ignore", "!*.tmp\nlocal.md\n"},
    {"sub/.gitignore", "!x.dat\nplain.txt\n"},
    {"sub/x.tmp", ""},
    {"sub/x.dat", ""},
    {"sub/plain.txt", ""},
    {"sub/local.md", ""},
    {"deep/.gitignore", "!z.tmp\n"},
    {"deep/z.tmp", ""},
    {"deep/z.md", ""},
    {"a.global", ""},
    {".hidden/y.md", ""},
    {"link.md", "->deep/z.md"},
};

TEST(IgnoreWalk, DotIgnoreFilesListWhatRipgrepLists) {
  IsolatedGit git;
  TempDir top;
  const std::string repo = top.file("repo");
  make_tree(top.path(), {{".ignore", "*.above\n"}, {"repo/", ""}});
  git.git_init(repo);
  make_tree(repo, kDotIgnoreTree);
  make_tree(repo, {{"f.above", ""}});
  add_git_sources(git, repo);
  const auto expected = git.ripgrep_files(repo);
  // "important.log" shows .ignore winning over .gitignore in one folder, and "sub/x.tmp" a deeper
  // .ignore winning over a higher one. "deep/z.tmp" stays hidden because even a deeper .gitignore
  // cannot undo what an .ignore decided.
  EXPECT_TRUE(expected.count("important.log") && expected.count("sub/x.tmp") &&
              !expected.count("deep/z.tmp"));
  EXPECT_FALSE(expected.count("f.above"));
  EXPECT_EQ(walked_files(repo), expected);
}

TEST(IgnoreWalk, OutsideAWorkTreeOnlyDotIgnoreCounts) {
  IsolatedGit git;
  TempDir plain{quarrow_test::outside_work_trees("quarrow-test")};
  make_tree(plain.path(), kDotIgnoreTree);
  add_git_sources(git, plain.path() + "/none");  // a global file that must not count
  const auto expected = git.ripgrep_files(plain.path());
  // Each of these three would be hidden if a .gitignore or the global file counted here, by
  // "*.log", "*.dat" and "*.global" in turn.
  EXPECT_TRUE(expected.count("other.log") && expected.count("sub/x.dat") && expected.count("a.global"));
  EXPECT_EQ(walked_files(plain.path()), expected);
}

TEST(IgnoreWalk, LinkedWorkTreeReadsTheMainRepositorysExclude) {
  IsolatedGit git;
  TempDir top;
  const std::string main_tree = top.file("main");
  std::filesystem::create_directories(main_tree);
  git.git_init(main_tree);
  // A linked work tree needs a commit to check out, and an empty one will do. The name and mail
  // are given on the command line, so no configured identity is needed.
  git.run({"git", "-c", "user.name=t", "-c", "user.email=t@t", "commit", "-q", "--allow-empty", "-m", "x"},
          main_tree);
  git.run({"git", "worktree", "add", "-q", "--detach", top.file("linked")}, main_tree);
  quarrow_test::write_file(main_tree + "/.git/info/exclude", "*.ex\n");
  make_tree(top.file("linked"), {{"a.ex", ""}, {"b.txt", ""}});
  EXPECT_EQ(git.git_untracked(top.file("linked")), (std::set<std::string>{"b.txt"}));
  // In a linked work tree .git is a small file that points to the repository. The prune callback
  // concerns folders only, so the walk lists it, while git leaves it out.
  EXPECT_EQ(walked_files(top.file("linked")), (std::set<std::string>{".git", "b.txt"}));
}

TEST(IgnoreWalk, FailingEntriesAreSkippedAndReported) {
  TempDir tmp;
  make_tree(tmp.path(), {{"ok.txt", ""}, {"deep/", ""}});
  // A chain of folders longer than a path may be: the walk cannot open its
  // far end by name and goes on without it.
  int fd = ::open(tmp.file("deep").c_str(), O_RDONLY | O_DIRECTORY);
  // Each name fits the limit of 255 bytes, but 25 of them with their slashes make 5025 bytes, more
  // than the 4096 Linux allows for a path. Going down by descriptor keeps each call to one short
  // name.
  const std::string part(200, 'd');
  for (int i = 0; i < 25 && fd >= 0; ++i) {
    ::mkdirat(fd, part.c_str(), 0700);
    // The next folder is opened before its parent is closed, since the name is looked up relative
    // to the parent. A failure leaves -1, which ends the loop and is caught by the assertion after
    // it.
    const int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
  }
  ASSERT_GE(fd, 0);
  ::close(::openat(fd, "far.txt", O_WRONLY | O_CREAT, 0600));
  ::close(fd);
  auto walk = walk_ignoring(tmp.path());
  // An unreadable folder inside the tree leaves the walk successful and goes to the list of
  // failures; only a root that cannot be opened, as at the end of this test, makes the whole call
  // fail.
  ASSERT_TRUE(walk.ok()) << walk.error();
  EXPECT_FALSE(walk->failures.empty());
  bool ok_listed = false;
  for (const auto& e : walk->entries) {
    ok_listed = ok_listed || e.path == "ok.txt";
    EXPECT_EQ(e.path.find("far.txt"), std::string::npos);
  }
  EXPECT_TRUE(ok_listed);
  for (const auto& f : walk->failures) EXPECT_NE(f.message.find("(os error"), std::string::npos) << f.message;
  // std::filesystem cannot remove what is too deep to name.
  quarrow_test::run_child({"/bin/rm", "-rf", tmp.file("deep")}, {}, tmp.path());

  EXPECT_FALSE(walk_ignoring(tmp.file("missing")).ok());
}

}  // namespace
}  // namespace quarrow
