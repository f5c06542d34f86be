/*
 * Builds small trees in temporary folders, searches them for text and compares files, lines,
 * columns and counts with expected values. Most tests go through searched(), which turns a failure
 * into a recorded error and an empty response, so they can inspect the result directly. Two
 * helpers behind the search are also tested alone: the check for whether an expression may run
 * over a whole text at once, and the cutting of previews. Files come in the order of the directory
 * walk, so tests sort them unless that order is what they check.
 */
#include "workspace/text_search.hpp"

#include <dirent.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "support/time_bound.hpp"
#include "support/walk_fixture.hpp"
#include "workspace/internal/search_regex.hpp"

namespace quarrow::workspace {
namespace {

using quarrow_test::make_tree;
using quarrow_test::TempDir;

// A case-sensitive search for plain text, with no whole-word rule and no globs; tests change
// single fields of the returned request.
TextSearchRequest literal(std::string query) {
  return TextSearchRequest{std::move(query), true, false, false, {}, {}};
}

// Returns an empty response on failure, so a caller that indexes files must first assert their
// number.
WorkspaceTextSearchResponse searched(const std::string& root, const TextSearchRequest& request) {
  auto response = search_local_workspace_text(root, request);
  EXPECT_TRUE(response) << request.query << ": " << response.error();
  return response ? *response : WorkspaceTextSearchResponse{};
}

// "path:line:column-endColumn" for every recorded match.
std::string shown_matches(const WorkspaceTextSearchResponse& response) {
  // Columns start at 1 and the end column is one past the match: "foo" at the start of the first
  // line gives a.txt:1:1-4.
  std::string out;
  for (const auto& file : response.files)
    for (const auto& m : file.matches)
      out += (out.empty() ? "" : " ") + file.path + ":" + std::to_string(m.line) + ":" +
             std::to_string(m.column) + "-" + std::to_string(m.end_column);
  return out;
}

TEST(TextSearch, QueriesLiteralRegexWholeWordAndCase) {
  TempDir top;
  // accent.txt checks two things: "é" takes one column though it is two bytes, so foo starts at
  // column 2, and it is a letter, so foo is no whole word there.
  make_tree(top.path(), {{"a.txt", "foo-bar\n(foo)\nfoobar\nFOO\na.c abc\n"},
                         {"crlf.txt", "one x\r\ntwo x\r\n"},
                         {"accent.txt", "éfoo\n"}});
  struct Case {
    const char* query;
    bool case_sensitive, whole_word, is_regex;
    const char* expected;
  };
  // Whole word also binds each branch of an expression: "a|c" finds both letters of "a.c" but
  // nothing in "abc". The rows on x show that "\r\n" is no part of a line, as "x\s*" ends at
  // column 6 without taking the "\r". Blanks around a query are trimmed.
  const Case cases[] = {
      {"foo", true, true, false, "a.txt:1:1-4 a.txt:2:2-5"},
      {"foo", false, true, false, "a.txt:1:1-4 a.txt:2:2-5 a.txt:4:1-4"},
      {"FOO", false, false, false, "a.txt:1:1-4 a.txt:2:2-5 a.txt:3:1-4 a.txt:4:1-4 accent.txt:1:2-5"},
      {"a.c", true, false, false, "a.txt:5:1-4"},
      {"a.c", true, false, true, "a.txt:5:1-4 a.txt:5:5-8"},
      {"a|c", true, true, true, "a.txt:5:1-2 a.txt:5:3-4"},
      {"x$", true, false, true, "crlf.txt:1:5-6 crlf.txt:2:5-6"},
      {"x\\s*", true, false, true, "crlf.txt:1:5-6 crlf.txt:2:5-6"},
      {"x(?!\\S)", true, false, true, "crlf.txt:1:5-6 crlf.txt:2:5-6"},
      {"o\\b", true, false, true, "a.txt:1:3-4 a.txt:2:4-5 accent.txt:1:4-5 crlf.txt:2:3-4"},
      {"  foo-bar ", true, false, false, "a.txt:1:1-8"},
  };
  for (const auto& c : cases) {
    TextSearchRequest request{c.query, c.case_sensitive, c.whole_word, c.is_regex, {}, {}};
    auto response = searched(top.path(), request);
    // Files come in walk order; compare the matches file by file.
    std::vector<std::string> got;
    for (const auto& f : response.files)
      got.push_back(shown_matches(WorkspaceTextSearchResponse{{f}, 1, 0, false}));
    // Each string begins with its file's name, so sorting them gives one order whatever the walk's
    // was.
    std::sort(got.begin(), got.end());
    std::string joined;
    for (const auto& g : got) joined += (joined.empty() ? "" : " ") + g;
    EXPECT_EQ(joined, c.expected) << c.query;
  }
}

TEST(TextSearch, WholeTextSearchOnlyForExpressionsThatCannotSeePastALine) {
  // True means that one run over the whole text finds what a run on each line would. A "$" in
  // brackets or after a backslash is a plain character and does no harm; anchors, lookarounds,
  // atomic or possessive parts, verbs, quoting and the x flag rule it out, as does an unclosed
  // bracket.
  const std::pair<const char*, bool> cases[] = {
      {"foo", true},           {"a.c|\\d+\\b", true}, {"[^$]x", true},   {"[]$^]", true},
      {"[[:alpha:]$]", true},  {"\\$x", true},        {"(?:ab)+", true}, {"(?i)ab", true},
      {"(?<n>a)\\k<n>", true}, {"x$", false},         {"^x", false},     {"a(?=b)", false},
      {"(?<!a)b", false},      {"(?>a+)", false},     {"a++", false},    {"a{2}+", false},
      {"\\Aa", false},         {"a\\z", false},       {"(*CR)a", false}, {"\\Qa$\\E", false},
      {"(?x)a $", false},      {"[abc", false},
  };
  for (const auto& [pattern, alike] : cases)
    EXPECT_EQ(matches_alike_in_whole_text(pattern), alike) << pattern;
}

TEST(TextSearch, ErrorsAndTheMissingRoot) {
  TempDir top;
  // For "(a+)+$" the b after forty a's defeats every way of splitting them into groups, and plain
  // backtracking would try about 2^40 of those.
  make_tree(top.path(), {{"a.txt", std::string(40, 'a') + "b\n"}});
  struct Case {
    TextSearchRequest request;
    const char* error_start;
  };
  // A glob made of slashes alone counts as empty, whether it includes or excludes. The nested
  // quantifier is reported as an invalid pattern, not as a search without matches.
  const Case cases[] = {
      {literal("  \t "), "Search query cannot be empty."},
      {{"(", true, false, true, {}, {}}, "Invalid search pattern: "},
      {{"a", true, false, false, std::string("//"), {}}, "Glob pattern cannot be empty."},
      {{"a", true, false, false, {}, std::string("/")}, "Glob pattern cannot be empty."},
      {{"(a+)+$", true, false, true, {}, {}}, "Invalid search pattern: "},
  };
  for (const auto& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    auto response = search_local_workspace_text(top.path(), c.request);
    // Run over the file, the nested quantifier would take longer than anyone waits.
    EXPECT_LT(std::chrono::steady_clock::now() - started, quarrow_test::kVerdictWait) << c.request.query;
    ASSERT_FALSE(response) << c.request.query;
    // rfind from position 0 compares only the start, since the rest of a pattern error depends on
    // the details of the expression.
    EXPECT_EQ(response.error().rfind(c.error_start, 0), 0u) << response.error();
  }
  // A blank query is an error above, yet here the search succeeds with nothing found: the missing
  // root is noticed before the query is checked.
  auto missing = search_local_workspace_text(top.file("missing"), literal("  "));
  ASSERT_TRUE(missing);
  EXPECT_EQ(records::to_json_compact(*missing),
            R"({"files":[],"fileCount":0,"matchCount":0,"limitHit":false})");
}

TEST(TextSearch, SkipsLargeBinaryIgnoredAndOutsideFiles) {
  TempDir top;
  std::string exact(kMaxSearchedFileBytes, 'x');
  // Replaces six bytes with six, so the file keeps exactly the largest size that is searched;
  // over.txt has one byte more.
  exact.replace(0, 6, "needle");
  make_tree(top.path(), {{"exact.txt", exact},
                         {"over.txt", exact + "x"},
                         {"binary.txt", "needle\n" + std::string(1, '\0')},
                         {"w/late_nul.txt", "needle\n" + std::string(200 * 1024, 'y') + std::string(1, '\0')},
                         {"w/node_modules/a.txt", "needle"},
                         {"w/Build/a.txt", "needle"},
                         {"outside.txt", "needle"},
                         {"w/src/in.txt", "needle"},
                         {"w/link_out", "->../outside.txt"},
                         {"w/link_in", "->src/in.txt"},
                         {"w/bad.txt", "\xff needle"}});
  // The three files are made beside "w" and moved into it. Left outside the searched folder,
  // over.txt and binary.txt would be missing from the result whatever the rules on size and
  // content.
  std::filesystem::rename(top.file("exact.txt"), top.file("w/exact.txt"));
  std::filesystem::rename(top.file("over.txt"), top.file("w/over.txt"));
  std::filesystem::rename(top.file("binary.txt"), top.file("w/binary.txt"));
  auto response = searched(top.file("w"), literal("needle"));
  std::vector<std::string> paths;
  for (const auto& f : response.files) paths.push_back(f.path + "@" + std::to_string(f.matches[0].column));
  std::sort(paths.begin(), paths.end());
  // The byte outside UTF-8 decodes to one character, which puts needle at column 3 of bad.txt. A
  // link to a file inside the root is reported under its own name besides its target. late_nul.txt
  // is absent because a NUL counts as binary even after 200 KiB of text.
  EXPECT_EQ(paths, (std::vector<std::string>{"bad.txt@3", "exact.txt@1", "link_in@1", "src/in.txt@1"}));
  EXPECT_EQ(response.file_count, 4u);
}

// A literal's bytes are looked for before a file is decoded and matched; the
// files that match only once decoded or folded by Unicode are still found.
TEST(TextSearch, LiteralsFindWhatOnlyDecodingOrUnicodeFoldingMatches) {
  TempDir top;
  // The Kelvin sign folds to "k" and the long s to "s", though neither shares a byte with the
  // letter. The literal in bad.txt is split because "\xffb" would be read as a single escape.
  make_tree(top.path(), {{"kelvin.txt", "\u212Aelvin scale"},
                         {"long_s.txt", "\u017Fun rise"},
                         {"upper.txt", "hELLO there"},
                         {"bad.txt",
                          "a\xff"
                          "b"},
                         {"none.txt", "nothing to see"}});
  struct Case {
    const char* query;
    bool case_sensitive;
    const char* file;
  };
  for (const Case& c : {Case{"kelvin", false, "kelvin.txt"}, Case{"sun", false, "long_s.txt"},
                        Case{"Hello", false, "upper.txt"}, Case{"a\uFFFDb", true, "bad.txt"}}) {
    TextSearchRequest request = literal(c.query);
    request.case_sensitive = c.case_sensitive;
    const auto response = searched(top.path(), request);
    ASSERT_EQ(response.files.size(), 1u) << c.query;
    EXPECT_EQ(response.files[0].path, c.file) << c.query;
  }
  // Folding must not leak into a case-sensitive search: "hELLO" is no match for "hello".
  TextSearchRequest exact = literal("hello");
  exact.case_sensitive = true;
  EXPECT_TRUE(searched(top.path(), exact).files.empty());
}

TEST(TextSearch, CountsRecordsAndStopsAtTheLimit) {
  TempDir top;
  std::string seventy;
  for (int i = 0; i < 70; ++i) seventy += "hit\n";
  make_tree(top.path(), {{"seventy.txt", seventy}});
  auto some = searched(top.path(), literal("hit"));
  ASSERT_EQ(some.files.size(), 1u);
  EXPECT_EQ(some.files[0].match_count, 70u);
  EXPECT_EQ(some.files[0].matches.size(), kMaxRecordedMatchesPerFile);
  EXPECT_EQ(some.files[0].matches.back().line, 50u);
  EXPECT_FALSE(some.limit_hit);

  // Two files of 600: whichever the walk meets second stops at the 1,000th.
  TempDir two;
  std::string six_hundred;
  for (int i = 0; i < 600; ++i) six_hundred += "hit ";
  make_tree(two.path(), {{"a.txt", six_hundred}, {"b.txt", six_hundred}});
  auto limited = searched(two.path(), literal("hit"));
  EXPECT_TRUE(limited.limit_hit);
  EXPECT_EQ(limited.match_count, kMaxTextMatches);
  ASSERT_EQ(limited.files.size(), 2u);
  EXPECT_EQ(limited.files[0].match_count + limited.files[1].match_count, 1000u);
  // The first file keeps all its 600 matches, which leaves 400 of the 1,000 for the second.
  EXPECT_EQ(limited.files.back().match_count, 400u);
  EXPECT_EQ(limited.files.back().matches.size(), kMaxRecordedMatchesPerFile);
  // An expression that matches the empty text counts at every position.
  auto empty = searched(two.path(), TextSearchRequest{"x*", true, false, true, {}, {}});
  // Neither file contains an x, so every match is empty. With 2400 characters in a file, the first
  // one alone reaches the limit.
  EXPECT_TRUE(empty.limit_hit);
  EXPECT_EQ(empty.match_count, 1000u);
}

// The files of a tree in the order one thread walking it depth first meets them.
void one_thread_order(const std::string& dir, const std::string& prefix, std::vector<std::string>& out) {
  // Entries are taken as readdir returns them, unsorted, because that is the order the search has
  // to reproduce. The pointer closes the directory on every way out.
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), &::closedir);
  while (const dirent* e = ::readdir(d.get())) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (std::filesystem::is_directory(dir + "/" + name)) {
      one_thread_order(dir + "/" + name, prefix + name + "/", out);
    } else {
      out.push_back(prefix + name);
    }
  }
}

TEST(TextSearch, TheParallelSearchAnswersAsOneThreadWould) {
  TempDir top;
  quarrow_test::Tree tree;
  // 1200 files with three matches each make 3600, far beyond the limit, so the search has to stop
  // partway. Which files it keeps must then follow from the walk's order and not from which thread
  // finished first.
  for (int d = 0; d < 40; ++d)
    for (int f = 0; f < 30; ++f)
      tree.push_back({"d" + std::to_string(d) + "/f" + std::to_string(f), "hit\nhit\nhit\n"});
  make_tree(top.path(), tree);
  std::vector<std::string> order;
  one_thread_order(top.path(), "", order);
  auto response = searched(top.path(), literal("hit"));
  ASSERT_EQ(response.files.size(), 334u);  // 333 files of 3, then 1 of the next
  for (std::size_t i = 0; i < response.files.size(); ++i) EXPECT_EQ(response.files[i].path, order[i]) << i;
  EXPECT_EQ(response.files.back().match_count, 1u);
}

TEST(TextSearch, PreviewsAndGlobs) {
  const std::string line300 = std::string(100, 'a') + "MATCH" + std::string(195, 'b');
  // The preview keeps 45 characters before the match and 90 after it: from 100 - 45 = 55 to 105 +
  // 90 = 195, which is 140 characters, with an ellipsis at each cut end.
  EXPECT_EQ(local_match_preview(line300, 100, 105), "\u2026" + line300.substr(55, 140) + "\u2026");
  const std::string indented150 = std::string(40, ' ') + std::string(110, 'c');
  // A line of 150 characters is short enough to be shown whole; only its indentation is removed,
  // and no ellipsis is added.
  EXPECT_EQ(local_match_preview(indented150, 45, 46), std::string(110, 'c'));
  const std::string indented200 = std::string(40, ' ') + std::string(160, 'c');
  // Here 40 - 45 falls before the line's start, so nothing is cut in front and no ellipsis stands
  // there. The window ends at 41 + 90 = 131, and without the 40 blanks 91 characters remain.
  EXPECT_EQ(local_match_preview(indented200, 40, 41), std::string(91, 'c') + "\u2026");
  // Positions count characters: "é" is two bytes but spans 100 to 101, and the cuts must not split
  // it.
  const std::string accented = std::string(100, 'a') + "é" + std::string(100, 'b');
  EXPECT_EQ(local_match_preview(accented, 100, 101),
            "\u2026" + std::string(45, 'a') + "é" + std::string(90, 'b') + "\u2026");

  TempDir top;
  make_tree(top.path(), {{"src/a.ts", "hit"}, {"src/doc/b.md", "hit"}, {"c.md", "hit"}});
  auto with = [&](std::optional<std::string> include, std::optional<std::string> exclude) {
    auto response = searched(top.path(), TextSearchRequest{"hit", true, false, false, include, exclude});
    std::vector<std::string> paths;
    for (const auto& f : response.files) paths.push_back(f.path);
    std::sort(paths.begin(), paths.end());
    std::string out;
    for (const auto& p : paths) out += (out.empty() ? "" : " ") + p;
    return out;
  };
  // A glob has to match the path of the file itself, so a bare folder name selects nothing beneath
  // it.
  EXPECT_EQ(with(std::string("src"), {}), "");
  EXPECT_EQ(with(std::string("src/**"), {}), "src/a.ts src/doc/b.md");
  EXPECT_EQ(with({}, std::string("**/*.md")), "c.md src/a.ts");
  EXPECT_EQ(with(std::string("src/**"), std::string("**/*.md")), "src/a.ts");
}

}  // namespace
}  // namespace quarrow::workspace
