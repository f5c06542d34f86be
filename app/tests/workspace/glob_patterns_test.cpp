/*
 * Checks the path filters of the search: single globs, lists of globs, and an include list
 * combined with an exclude list. A glob is compiled once and then matched against the whole
 * relative path, so a bare folder name does not reach the files below it. The last test calls the
 * matcher directly, because it has to tell a plain miss from a match that was given up.
 */
#include "workspace/internal/glob_patterns.hpp"

#include <gtest/gtest.h>

#include <string>

#include "workspace/internal/search_regex.hpp"

namespace quarrow::workspace {
namespace {

TEST(GlobPatterns, MatchWholeRelativePaths) {
  struct Case {
    const char* glob;
    const char* path;
    bool matches;
  };
  const Case cases[] = {
      {"*.ts", "index.ts", true},
      {"*.ts", "src/index.ts", false},
      {"**/*.ts", "src/index.ts", true},
      {"**/*.ts", "src/a/b.ts", true},
      {"**/*.ts", "index.ts", false},
      {"src/**", "src/a/b.ts", true},
      {"src/**", "lib/a.ts", false},
      {"src", "src/x.ts", false},
      {"src/", "src/x.ts", false},
      {"src", "src", true},
      {"\\src\\x.ts", "src/x.ts", true},
      {"/src/x.ts", "src/x.ts", true},
      {"  src/x.ts  ", "src/x.ts", true},
      {"a/**/b.txt", "a/x/b.txt", true},
      {"a/**/b.txt", "a/x/y/b.txt", true},
      {"a/**/b.txt", "a/b.txt", false},
      {"file?.md", "file1.md", true},
      {"file?.md", "file12.md", false},
      {"file?.md", "file.md", false},
      {"file?.md", "fileé.md", true},
      {"*.TS", "index.ts", false},
      {"a+b (1).txt", "a+b (1).txt", true},
      {"a+b (1).txt", "aab (1).txt", false},
      {"[ab].txt", "a.txt", false},
      {"[ab].txt", "[ab].txt", true},
      {"{a,b}", "{a,b}", true},
      {"**", "deep/down/file", true},
      {"*", "file", true},
      {"*", "dir/file", false},
      {"***.md", "a/b.md", true},
      {"a*****b", "a/x/y/b", true},
      {"a*?*b", "a/b", false},
      {"$^.x|y", "$^.x|y", true},
  };
  for (const auto& c : cases) {
    // A question mark takes one character, not one byte: the accented letter in one case is two
    // bytes long in UTF-8 and still matches.
    auto glob = compile_glob_pattern(c.glob);
    ASSERT_TRUE(glob) << c.glob << ": " << glob.error();
    EXPECT_EQ(matches_any_glob(c.path, {*glob}), c.matches) << c.glob << " on " << c.path;
  }
}

// Pieces that are blank after trimming are skipped, but one that becomes empty only once its
// slashes are dropped is an error, and it fails the whole list even beside a valid "*.md".
TEST(GlobPatterns, ListsSplitAtCommasAndLineFeeds) {
  struct Case {
    const char* text;
    std::size_t globs;  // or the error text
    const char* error;
  };
  // The comma splits even inside braces: "{a,b}" gives the two globs "{a" and "b}".
  const Case cases[] = {
      {" , ,\n \r\n,", 0, nullptr},
      {"*.md\r\n*.ts", 2, nullptr},
      {"{a,b}", 2, nullptr},
      {"*.md, src/**,\nlib/*", 3, nullptr},
      {"*.md,//", 0, "Glob pattern cannot be empty."},
      {"/", 0, "Glob pattern cannot be empty."},
      {" \\ ", 0, "Glob pattern cannot be empty."},
  };
  for (const auto& c : cases) {
    auto list = compile_glob_list(std::string(c.text));
    if (c.error) {
      ASSERT_FALSE(list) << c.text;
      EXPECT_EQ(list.error(), c.error);
    } else {
      ASSERT_TRUE(list) << c.text << ": " << list.error();
      EXPECT_EQ(list->size(), c.globs) << c.text;
    }
  }
  // No list given is the same as an empty list, not an error.
  auto none = compile_glob_list(std::nullopt);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  auto two = compile_glob_list(std::string("*.md\r\n*.ts"));
  ASSERT_TRUE(two);
  EXPECT_TRUE(matches_any_glob("a.ts", *two));
  // Trimming applies to the globs only; a path that really ends in a carriage return keeps it and
  // does not match.
  EXPECT_FALSE(matches_any_glob("a.ts\r", *two));
}

// A path must match the include list, unless that is empty, and must not match the exclude list.
// When both match, exclusion wins.
TEST(GlobPatterns, FiltersIncludeThenExclude) {
  auto include = compile_glob_list(std::string("src/**"));
  auto exclude = compile_glob_list(std::string("**/*.md"));
  ASSERT_TRUE(include && exclude);
  const GlobList none;
  EXPECT_TRUE(glob_filters_pass("src/a.ts", *include, *exclude));
  EXPECT_FALSE(glob_filters_pass("src/doc/a.md", *include, *exclude));  // both lists match
  EXPECT_FALSE(glob_filters_pass("lib/a.ts", *include, *exclude));
  EXPECT_TRUE(glob_filters_pass("lib/a.ts", none, *exclude));
  EXPECT_TRUE(glob_filters_pass("README.md", none, *exclude));  // **/ needs a slash
  EXPECT_TRUE(glob_filters_pass("anything", none, none));
}

// Globs of many stars against paths they miss, from the fuzz target: the
// matcher answers "no" instead of giving up at its backtracking limit.
TEST(GlobPatterns, RunsOfStarsAnswerWithoutGivingUp) {
  struct Case {
    const char* glob;
    std::string path;
  };
  // Each path fits far into its glob but ends in the wrong character. The second glob wants a
  // final b and meets "bc", so a backtracking matcher could try very many ways to share 200
  // letters among the stars before it can say no.
  const Case cases[] = {
      {"*/*.****!**************.", "*****/rA'{,{.!" + std::string(120, 'T') + "***.,***"},
      {"a**********b", std::string(200, 'a') + "bc"},
      {"**?s?s?(*************.", "x/" + std::string(150, 's') + "(" + std::string(60, 's') + ".x"},
  };
  for (const auto& c : cases) {
    auto glob = compile_glob_pattern(c.glob);
    ASSERT_TRUE(glob) << c.glob << ": " << glob.error();
    SearchMatcher matcher(*glob);
    auto found = matcher.find(c.path, 0);
    // The outer result tells whether the matcher finished, the inner one whether it found
    // anything. Giving up would fail here, and a wrong match on the next line.
    ASSERT_TRUE(found) << c.glob << ": " << found.error();
    EXPECT_FALSE(found->has_value()) << c.glob;
  }
}

}  // namespace
}  // namespace quarrow::workspace
