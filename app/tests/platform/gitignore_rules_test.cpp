/*
 * Holds the ignore rules to git's own behaviour. One table of rules, path and expected result is
 * checked twice: git check-ignore must agree with the table, and so must IgnoreRules, asked
 * through walk_ignores in the way a folder walk would ask. Further tests call the pattern matcher
 * directly, for corner cases and for a pattern that would be very slow under plain backtracking.
 */
#include "platform/gitignore_rules.hpp"

#include <filesystem>

#include "support/walk_fixture.hpp"

namespace quarrow {
namespace {

using quarrow_test::IsolatedGit;
using quarrow_test::TempDir;

struct Case {
  const char* rules;  // the ignore file's text
  const char* path;   // relative to the file's folder; a trailing "/" makes a folder
  bool ignored;
};

// Every form of the syntax, each with paths it takes and paths it leaves.
const std::vector<Case> kCases = {
    {"# note\n", "# note", false},
    {"\\#hash\n", "#hash", true},
    {"name   \n", "name", true},
    {"name\\ \n", "name ", true},
    {"name\\ \n", "name", false},
    {"name\r\n", "name", true},
    {"*.log\n!keep.log\n", "keep.log", false},
    {"*.log\n!keep.log\n", "x/other.log", true},
    {"!keep.log\n*.log\n", "keep.log", true},
    {"\\!bang\n", "!bang", true},
    {"/top.txt\n", "top.txt", true},
    {"/top.txt\n", "x/top.txt", false},
    {"docs/inner.txt\n", "docs/inner.txt", true},
    {"docs/inner.txt\n", "x/docs/inner.txt", false},
    {"plain.txt\n", "x/y/plain.txt", true},
    {"only/\n", "only/", true},
    {"only/\n", "only", false},
    {"only/\n", "x/only/f", true},
    {"a/b/\n", "a/b/", true},
    {"a/b/\n", "x/a/b/", false},
    {"?.q\n", "a.q", true},
    {"?.q\n", "ab.q", false},
    {"a?b\n", "a/b", false},
    {"[abc]x\n", "bx", true},
    {"[abc]x\n", "dx", false},
    {"[a-c]r\n", "br", true},
    {"[a-c]r\n", "dr", false},
    {"[!a-c]n\n", "dn", true},
    {"[!a-c]n\n", "an", false},
    {"[^a-c]n\n", "an", false},
    {"[]]z\n", "]z", true},
    {"[[:digit:]]d\n", "7d", true},
    {"[[:digit:]]d\n", "xd", false},
    {"a[/]b\n", "a/b", false},
    {"**/deep\n", "deep", true},
    {"**/deep\n", "x/y/deep", true},
    {"hole/**\n", "hole/a/b", true},
    {"hole/**\n", "hole/", false},
    {"a/**/z\n", "a/z", true},
    {"a/**/z\n", "a/b/c/z", true},
    {"a/**/z\n", "x/a/b/z", false},
    {"ab**cd\n", "abXcd", true},
    {"ab**cd\n", "ab/cd", false},
    {"star/*\n!star/keep\n", "star/keep", false},
    {"star/*\n!star/keep\n", "star/other", true},
    {"out/\n!out/back\n", "out/back", true},
    {"*.txt\n", "dir.txt/", true},
    {"x/*.c\n", "x/y/a.c", false},
    {"x/*/a.c\n", "x/y/a.c", true},
    {"trail\\\n", "trail\\", false},
};

// What the walk makes of a path: ignored when it, or a folder above it, is.
bool walk_ignores(const IgnoreRules& rules, std::string path) {
  // The trailing "/" only marks a folder; it is cut off because the rules take the path without it
  // and the folder flag apart.
  const bool is_dir = !path.empty() && path.back() == '/';
  if (is_dir) path.pop_back();
  // Folders are tried from the top down, and the first ignored one settles the answer. For
  // "x/only/f" under "only/", "x" does not match, then "x/only" does as a folder, so the file
  // itself is never asked about.
  for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string dir = path.substr(0, slash);
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the name is then the whole
    // path.
    if (rules.match(dir, dir.substr(dir.rfind('/') + 1), true) == IgnoreMatch::ignore) return true;
  }
  const std::string name = path.substr(path.rfind('/') + 1);
  return rules.match(path, name, is_dir) == IgnoreMatch::ignore;
}

TEST(GitignoreRules, EveryFormAgreesWithGit) {
  IsolatedGit git;
  TempDir repo;
  git.git_init(repo.path());
  // With -v and -n together git also prints a line for a path that no pattern matched, which keeps
  // the output in step with the arguments. --no-index leaves the index out of the decision.
  std::vector<std::string> args{"git", "check-ignore", "--no-index", "-v", "-n"};
  for (std::size_t i = 0; i < kCases.size(); ++i) {
    // Each case has a folder of its own, c0, c1 and so on, so its ignore file cannot touch the
    // paths of another case.
    const std::string folder = "c" + std::to_string(i);
    quarrow_test::make_tree(repo.path(),
                            {{folder + "/.gitignore", kCases[i].rules}, {folder + "/" + kCases[i].path, ""}});
    // git learns a folder from the disk; a trailing "/" would change the match.
    std::string arg = folder + "/" + kCases[i].path;
    if (arg.back() == '/') arg.pop_back();
    args.push_back(arg);
  }
  // One line per argument, "source:line:pattern<TAB>path", empty fields when
  // nothing matched; a negated pattern that matched keeps the path.
  std::vector<std::string> patterns;
  std::stringstream out(git.run(args, repo.path()));
  for (std::string line; std::getline(out, line);) {
    // Case 7 gives "c7/.gitignore:1:*.log", a tab and the path; the text between the second colon
    // and the last tab is "*.log". An unmatched path gives "::" and a tab, so the length comes to
    // 0 and the pattern is empty.
    const std::size_t after_source = line.find(':');
    const std::size_t after_line = line.find(':', after_source + 1);
    patterns.push_back(line.substr(after_line + 1, line.rfind('\t') - after_line - 1));
  }
  // Stops here on a wrong count, since the loop below reads patterns by the index of the case.
  ASSERT_EQ(patterns.size(), kCases.size());
  for (std::size_t i = 0; i < kCases.size(); ++i) {
    const Case& c = kCases[i];
    const std::string& pattern = patterns[i];
    // Only a bare "!" negates: the rule "\!bang" starts with a backslash and so still counts as
    // ignoring.
    const bool git_ignored = !pattern.empty() && pattern[0] != '!';
    EXPECT_EQ(git_ignored, c.ignored) << "git disagrees with the table: " << c.rules << " / " << c.path;
    EXPECT_EQ(walk_ignores(IgnoreRules::parse(c.rules), c.path), c.ignored) << c.rules << " / " << c.path;
  }
}

TEST(GitignoreRules, WildmatchCornerCases) {
  struct W {
    const char* pattern;
    const char* text;
    bool match;
  };
  const std::vector<W> cases = {
      {"*", "a/b", false},          {"**", "a/b", true},           {"*/b", "a/b", true},
      {"**/b", "b", true},          {"a/**", "a", false},          {"a/**/b", "a/b", true},
      {"\\*", "*", true},           {"\\*", "x", false},           {"[a-]", "-", true},
      {"[[:alpha:]-z]", "-", true}, {"[[:bogus:]]", "b", false},   {"[abc", "a", false},
      {"*a*b*c*", "xaxbxcx", true}, {"*a*b*c*", "xaxcxbx", false}, {"a*/b", "ax/b", true},
  };
  for (const auto& w : cases)
    EXPECT_EQ(gitignore_wildmatch(w.pattern, w.text), w.match) << w.pattern << " ~ " << w.text;
}

// An ignore file comes from the workspace: a pattern of many "**/" parts must
// not take exponential time over a deep path.
TEST(GitignoreRules, ManyDoubleStarPartsEndInTime) {
  std::string pattern;
  for (int i = 0; i < 20; ++i) pattern += "**/a/";
  pattern += "z";
  std::string deep;
  for (int i = 0; i < 40; ++i) deep += "a/";
  // The last letter differs, so every way to place the 20 "a" parts on 40 folders fails. Trying
  // them one by one would mean about 138 billion placements.
  EXPECT_FALSE(gitignore_wildmatch(pattern, deep + "b"));
  EXPECT_TRUE(gitignore_wildmatch(pattern, deep + "z"));
  // Two folders cannot satisfy 20 parts that each need an "a" of their own.
  EXPECT_FALSE(gitignore_wildmatch(pattern, "a/a/z"));
  // The walk asks about each of the 40 folders first, and each of those matches must fail before
  // the file's own succeeds.
  EXPECT_EQ(walk_ignores(IgnoreRules::parse(pattern), deep + "z"), true);
}

}  // namespace
}  // namespace quarrow
