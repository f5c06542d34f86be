// Paths and git values holding a NUL, sent as the page sends them: each is
// refused before anything touches the item the text before the NUL names.

#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "git/git_fixture.hpp"
#include "support/programs.hpp"

namespace quarrow::git {
namespace {

using quarrow_test::QuarrowInvoke;
using quarrow_test::read_file;
using quarrow_test::Repo;
using Json = nlohmann::json;

// Trailing newlines go first, since otherwise the search would stop at the final one and return an
// empty string: "a\nb\n" becomes "a\nb" and gives "b". Text with no newline left comes back whole,
// and empty text stays empty.
std::string last_line(const std::string& text) {
  std::string t = text;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  const auto lf = t.rfind('\n');
  return lf == std::string::npos ? t : t.substr(lf + 1);
}

TEST(NulArguments, AreRefusedBeforeTheyNameSomethingElse) {
  Repo repo;
  repo.commit("keep.txt", "kept\n", "base");
  // The committed folder, the branch "x" and the uncommitted edit below are what the cut-off names
  // would hit: each would show a loss if a command stopped reading at the NUL.
  repo.commit("sub/x", "x\n", "sub");
  repo.git({"branch", "x"});
  repo.write("keep.txt", "changed\n");
  // Built from a count and a character, because a plain "\0" literal would convert to an empty
  // string.
  const std::string nul(1, '\0');

  struct Case {
    std::string command;
    Json args;
    std::string error;
  };
  const Json root = repo.path();
  const std::vector<Case> cases = {
      {"write_workspace_preview_file",
       {{"projectRoot", root}, {"relativePath", "keep.txt" + nul + ".bak"}, {"content", "overwritten"}},
       "Invalid workspace path."},
      {"trash_workspace_item",
       {{"projectRoot", root}, {"relativePath", "sub" + nul + "/x"}},
       "Invalid workspace path."},
      {"discard_git_file",
       {{"projectRoot", root}, {"path", "keep.txt" + nul + ".other"}},
       "Path must not contain NUL characters."},
      {"create_git_branch",
       {{"projectRoot", root}, {"name", "y" + nul + "z"}},
       "Branch name must not contain NUL characters."},
      {"delete_git_branch",
       {{"projectRoot", root}, {"name", "x" + nul + "y"}, {"force", true}},
       "Branch name must not contain NUL characters."},
      {"commit_git_changes",
       {{"projectRoot", root}, {"message", "m" + nul + "n"}, {"stageAll", true}},
       "Commit message must not contain NUL characters."},
      {"stage_git_file",
       {{"projectRoot", repo.path() + nul + "/elsewhere"}, {"path", "keep.txt"}},
       "Path must not contain NUL characters."},
      {"read_external_absolute_file",
       {{"path", repo.file("keep.txt") + nul + ".bak"}},
       "Path must not contain NUL characters."},
  };
  QuarrowInvoke invoke;
  for (const auto& c : cases) {
    auto run = invoke.call(c.command, c.args.dump());
    EXPECT_EQ(run.exit_code, 1) << c.command << "\n" << run.out;
    EXPECT_EQ(last_line(run.err), c.error) << c.command;
  }

  EXPECT_EQ(read_file(repo.file("keep.txt")), "changed\n");
  EXPECT_TRUE(std::filesystem::exists(repo.file("sub/x")));
  // The two leading blanks mark a branch that is not checked out. No "y" in the list shows that
  // "y", NUL, "z" was not cut to a new branch "y".
  EXPECT_EQ(repo.git({"branch", "--list", "x", "y"}), "  x\n");
  // The blank first column means nothing was staged, and the M that the edit was neither discarded
  // nor committed.
  EXPECT_EQ(repo.git({"status", "--porcelain"}), " M keep.txt\n");
}

}  // namespace
}  // namespace quarrow::git
