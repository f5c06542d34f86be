/*
 * Searches temporary trees by file name and checks matches, order, limits and the treatment of
 * links. Most checks go through found_files, which turns a result list into one line of text, so
 * an expected result also fixes the order. The limit test depends on the order in which the system
 * lists a folder, so it reads that order itself before deciding what to expect.
 */
#include "workspace/file_name_search.hpp"

#include <dirent.h>

#include <gtest/gtest.h>

#include <memory>

#include <filesystem>

#include "support/walk_fixture.hpp"

namespace quarrow::workspace {
namespace {

using quarrow_test::make_tree;
using quarrow_test::TempDir;

// Joins the paths with blanks, marks folders with a trailing slash and turns a failure into text
// that starts with "error: ". It also checks for each result that the id is the relative path and
// that the absolute path starts at the canonical root.
std::string found_files(const std::string& root, const std::string& query) {
  auto results = search_local_workspace_files(root, query);
  if (!results) return "error: " + results.error();
  std::string out;
  for (const auto& r : *results) {
    out += (out.empty() ? "" : " ") + r.relative_path + (r.kind == kDirectoryKind ? "/" : "");
    EXPECT_EQ(r.id, r.relative_path);
    EXPECT_EQ(r.absolute_path, std::filesystem::canonical(root).string() + "/" + r.relative_path);
  }
  return out;
}

TEST(FileNameSearch, FindsPathsAndNamesWithoutRegardToCase) {
  TempDir top;
  make_tree(top.path(), {{"Src/Main.java", ""},
                         {"src2/readme.MD", ""},
                         {"docs/a b.txt", ""},
                         {"NODE_MODULES/main.js", ""},
                         {"build/main.o", ""},
                         {"Build.txt", ""},
                         {"ÉTÉ/x", ""},
                         {"outside/main.c", ""}});
  const std::string root = top.path();
  struct Case {
    const char* query;
    const char* expected;
  };
  const Case cases[] = {
      {"MAIN", "outside/main.c Src/Main.java"},
      {"readme.md", "src2/readme.MD"},
      {"src", "Src/ src2/ Src/Main.java src2/readme.MD"},  // a folder's match reaches all below it
      {" b", "docs/a b.txt"},                              // blanks are part of the query
      {" main", ""},
      {"build", "Build.txt"},
      {"été", "ÉTÉ/ ÉTÉ/x"},
      {"nothing", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(found_files(root, c.query), c.expected) << c.query;
  EXPECT_EQ(
      found_files(root, ""),
      "docs/ outside/ Src/ src2/ ÉTÉ/ Build.txt docs/a b.txt outside/main.c Src/Main.java src2/readme.MD "
      "ÉTÉ/x");
  // A missing root gives an empty result, whereas a root that is a file gives an error.
  EXPECT_EQ(found_files(top.file("missing"), "x"), "");
  EXPECT_TRUE(found_files(top.file("Build.txt"), "x").rfind("error: ", 0) == 0);
}

TEST(FileNameSearch, StopsAtFortyResultsOrTwelveThousandEntries) {
  TempDir top;
  quarrow_test::Tree tree;
  // 12,001 entries: the folder "a" and the 12,000 files in it, one of them
  // the only match; the last one the listing of "a" yields is never examined.
  for (int i = 0; i < 11999; ++i) tree.push_back({"a/f" + std::to_string(i), ""});
  tree.push_back({"a/needle", ""});
  make_tree(top.path(), tree);
  // Readdir order is neither sorted nor the order of creation, so the entry that falls beyond the
  // limit is known only after listing the folder. The test counts on the search meeting the names
  // in this same order.
  std::vector<std::string> order;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(top.file("a").c_str()), &::closedir);
  // Skips the entries "." and ".."; no file made above begins with a dot.
  while (const dirent* d = ::readdir(dir.get()))
    if (d->d_name[0] != '.') order.emplace_back(d->d_name);
  ASSERT_EQ(order.size(), 12000u);
  // The folder a uses up one of the 12,000 entries, which leaves 11,999 for its files. The needle
  // is missed only if it is listed last.
  const bool examined = order.back() != "needle";
  EXPECT_EQ(found_files(top.path(), "needle"), examined ? "a/needle" : "");
  // The last name met, asked for: only the other names holding it are found.
  const std::string last = order.back();
  std::size_t others = 0;
  for (std::size_t i = 0; i + 1 < order.size(); ++i) others += order[i].find(last) != std::string::npos;
  auto some = search_local_workspace_files(top.path(), last);
  ASSERT_TRUE(some);
  EXPECT_EQ(some->size(), others);
  for (const auto& r : *some) EXPECT_NE(r.relative_path, "a/" + last);
  auto all = search_local_workspace_files(top.path(), "");
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), kMaxFileSearchResults);
  // Folders sort first, so the single folder leads although thousands of files match the empty
  // query as well.
  EXPECT_EQ((*all)[0].relative_path, "a");

  // The fortieth match is a folder: the walk stops before entering it.
  TempDir small;
  // Builds m1/m2/.../m40/, where each folder matches "m". The file m_inside would be match 41, and
  // the last result must be the path of m40 without its closing slash.
  std::string chain;
  for (int i = 1; i <= 40; ++i) chain += "m" + std::to_string(i) + "/";
  make_tree(small.path(), {{chain + "m_inside", ""}});
  auto capped = search_local_workspace_files(small.path(), "m");
  ASSERT_TRUE(capped);
  ASSERT_EQ(capped->size(), 40u);
  EXPECT_EQ(capped->back().relative_path, chain.substr(0, chain.size() - 1));
}

// The link in stays within the root and is followed, so its file is found under the link's own
// path. The links out, which leaves the root, and loop, which leads back to it, are listed as
// folders but not entered.
TEST(FileNameSearch, LinksByTheWalksRule) {
  TempDir top;
  make_tree(top.path(), {{"outside/hit.txt", ""},
                         {"w/real/hit.txt", ""},
                         {"w/in", "->real"},
                         {"w/out", "->../outside"},
                         {"w/loop", "->."}});
  EXPECT_EQ(found_files(top.file("w"), "hit"), "in/hit.txt real/hit.txt");
  EXPECT_EQ(found_files(top.file("w"), "o"), "loop/ out/");
}

}  // namespace
}  // namespace quarrow::workspace
