// The git panel's rows through the command table in a fresh program, for names
// a page could mistake for other files: a "\", glob characters and bytes
// outside UTF-8. Each row is acted on as the file it lists.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "git/git_fixture.hpp"
#include "platform/path_text.hpp"
#include "support/odd_name_rows.hpp"
#include "support/programs.hpp"

namespace quarrow::git {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using quarrow_test::QuarrowInvoke;
using quarrow_test::read_file;
using quarrow_test::Repo;

// A nonzero exit is recorded but does not stop the test. A command that prints nothing yields JSON
// null, as parsing empty text would throw.
Json call(const QuarrowInvoke& invoke, const std::string& name, const Json& args) {
  const auto ran = invoke.call(name, args.dump());
  EXPECT_EQ(ran.exit_code, 0) << name << ": " << ran.err;
  return Json::parse(ran.out.empty() ? "null" : ran.out);
}

// A set makes the comparison independent of row order, but it also merges rows with equal paths,
// so its size counts distinct paths.
std::set<std::string> unstaged_paths(const Json& panel) {
  std::set<std::string> paths;
  for (const auto& f : panel["unstagedFiles"]) paths.insert(f["path"].get<std::string>());
  return paths;
}

TEST(OddNamesInvoke, NamesThatReadAsPathsOrPatternsAreListedAndDiscardedAsThemselves) {
  Repo repo;
  repo.commit("back/slash.txt", "tracked\n", "base");
  repo.commit("st.txt", "tracked\n", "second");
  // As a glob this name also matches "st.txt", and "back\\slash.txt" with its separator turned
  // round is the tracked "back/slash.txt". Both neighbours get work that a misread name would
  // destroy.
  repo.commit("s*.txt", "tracked\n", "third");
  repo.write("back/slash.txt", "tracked\nmy work\n");
  repo.write("st.txt", "tracked\nmy work\n");
  repo.write("s*.txt", "tracked\nchanged\n");
  repo.write("back\\slash.txt", "planted\n");

  QuarrowInvoke invoke;
  const Json root = {{"projectRoot", repo.path()}};
  EXPECT_EQ(unstaged_paths(call(invoke, "get_git_panel", root)),
            (std::set<std::string>{"back/slash.txt", "back\\slash.txt", "s*.txt", "st.txt"}));

  for (const std::string path : {"back\\slash.txt", "s*.txt"}) {
    Json args = root;
    args["path"] = path;
    call(invoke, "discard_git_file", args);
  }
  // The untracked file is removed by its discard, while the tracked one returns to its committed
  // text.
  EXPECT_FALSE(fs::exists(repo.file("back\\slash.txt")));
  EXPECT_EQ(read_file(repo.file("s*.txt")), "tracked\n");
  // The other files keep their work.
  EXPECT_EQ(read_file(repo.file("back/slash.txt")), "tracked\nmy work\n");
  // A discard that expanded "s*.txt" as a pattern would have reset this file too.
  EXPECT_EQ(read_file(repo.file("st.txt")), "tracked\nmy work\n");
  EXPECT_EQ(unstaged_paths(call(invoke, "get_git_panel", root)),
            (std::set<std::string>{"back/slash.txt", "st.txt"}));
}

TEST(OddNamesInvoke, NamesOutsideUtf8StayTwoRowsEachActedOnAsItself) {
  Repo repo;
  repo.commit("keep.txt", "k\n", "base");
  repo.write(quarrow_test::kNamesShownAlike[0], "ff\n");
  repo.write(quarrow_test::kNamesShownAlike[1], "fe\n");

  QuarrowInvoke invoke;
  const Json root = {{"projectRoot", repo.path()}};
  const auto rows = unstaged_paths(call(invoke, "get_git_panel", root));
  // Two names turned into the same text would collapse to one entry in the set, so this must hold
  // before the rows are told apart.
  ASSERT_EQ(rows.size(), 2u);

  // Each row's diff, stage and discard name its own file.
  auto path_of = quarrow_test::rows_by_content(rows, [&](const std::string& path) {
    // The paths cannot be predicted here, so each row is identified by the content its diff
    // reports: "ff\n" or "fe\n".
    Json args = root;
    args["path"] = path;
    return call(invoke, "get_git_file_diff", args)["modifiedContent"].get<std::string>();
  });
  ASSERT_EQ(path_of.size(), 2u);
  Json args = root;
  args["path"] = path_of["fe\n"];
  call(invoke, "stage_git_file", args);
  // With -z git prints the raw bytes and ends each name with a NUL instead of quoting it, so the
  // staged name is compared byte for byte.
  EXPECT_EQ(repo.git({"diff", "--cached", "--name-only", "-z"}), std::string("a\xfe.txt") + '\0');
  args["path"] = path_of["ff\n"];
  call(invoke, "discard_git_file", args);
  EXPECT_FALSE(fs::exists(repo.file("a\xff.txt")));
  // The staged neighbour must survive the discard of the other row.
  EXPECT_EQ(read_file(repo.file("a\xfe.txt")), "fe\n");
}

TEST(OddNamesInvoke, ACommitsDetailsNameEachFileAsItsOwnBytes) {
  Repo repo;
  quarrow_test::merge_odd_names(repo);
  QuarrowInvoke invoke;
  const Json details =
      call(invoke, "get_git_commit_details", {{"projectRoot", repo.path()}, {"commitHash", "HEAD"}});
  std::set<std::string> named;
  for (const auto& f : details["files"]) {
    // Page paths are turned back into the file's own bytes, so they can be compared with the raw
    // names.
    const std::string name = path_from_page(f["path"].get<std::string>());
    named.insert(name);
    // Each file's patch is its own.
    const auto& names = quarrow_test::kOddNames;
    const auto at = std::find(names.begin(), names.end(), name);
    // A name's position in the list is the number its patch must add: the third name, at index 2,
    // needs "+file 2". A name outside the list skips this check and is covered by the set
    // comparison below.
    if (at != names.end())
      EXPECT_NE(f["diff"].get<std::string>().find("+file " + std::to_string(at - names.begin())),
                std::string::npos)
          << f["diff"];
  }
  std::set<std::string> want(quarrow_test::kOddNames.begin(), quarrow_test::kOddNames.end());
  // The commit also lists this file, which is not in kOddNames, so it is added before the sets are
  // compared for equality.
  want.insert("new\xfe.txt");
  EXPECT_EQ(named, want);
}

}  // namespace
}  // namespace quarrow::git
