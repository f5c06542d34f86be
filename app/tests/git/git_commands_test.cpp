// The git commands as the page calls them: argument kinds refused before a
// body runs, absent values passed on, and the answers, through a fresh
// program each.

#include <gtest/gtest.h>

#include "git/git_fixture.hpp"
#include "records/json_text.hpp"
#include "support/programs.hpp"

namespace quarrow::git {
namespace {

using quarrow_test::QuarrowInvoke;
using quarrow_test::Repo;
using records::Json;

// Runs a table of command calls, each in a fresh program, then three single calls that succeed,
// all on one repository. A refused row must exit with 1 and have the expected text somewhere in
// its error output, while the row that succeeds must print exactly its answer and a line feed. The
// order of the calls counts, since they share the repository: the table's last row stages b.txt,
// the history call still finds one commit, and the closing commit takes up what was staged.
TEST(GitCommands, ArgumentsAndAnswers) {
  Repo repo;
  repo.commit("a.txt", "1\n", "base");
  repo.write("b.txt", "2\n");
  const std::string root = repo.path();
  QuarrowInvoke invoke;
  struct Case {
    const char* command;
    Json args;
    bool ok;
    std::string answer;  // the whole answer, or a part of the error text
  };
  // Argument kinds are checked before a body runs: with remote 5 and pushTags "yes" the answer
  // names only remote as invalid. Nulls for the optional keys of push_git do pass, and the "fatal"
  // text of git shows that the body was reached. A null message is refused as a kind, a blank one
  // by the body.
  const Case cases[] = {
      {"get_git_push_preview",
       {{"projectRoot", root}, {"branch", "main"}},
       false,
       "invalid args `remote` for command `get_git_push_preview`: command get_git_push_preview missing "
       "required "
       "key remote"},
      {"get_git_push_preview",
       {{"projectRoot", root}, {"remote", " "}, {"branch", "main"}},
       false,
       "Remote is required for push preview."},
      {"push_git",
       {{"projectRoot", root}, {"remote", 5}, {"pushTags", "yes"}},
       false,
       "invalid args `remote` for command `push_git`"},
      {"push_git",
       {{"projectRoot", root}, {"pushTags", "true"}},
       false,
       "invalid args `pushTags` for command `push_git`"},
      {"push_git",
       {{"projectRoot", root},
        {"remote", nullptr},
        {"targetBranch", nullptr},
        {"pushTags", nullptr},
        {"workspaceId", nullptr}},
       false,
       "fatal: No configured push destination."},
      {"get_git_commit_history", {{"projectRoot", root}, {"offset", -1}}, false, "invalid args `offset`"},
      {"get_git_commit_history", {{"projectRoot", root}, {"limit", 2.5}}, false, "invalid args `limit`"},
      {"get_git_commit_details",
       {{"projectRoot", root}, {"commitHash", "HEAD"}, {"maxDiffLines", 4294967296ull}},
       false,
       "invalid args `maxDiffLines`"},
      {"commit_git_changes", {{"projectRoot", root}}, false, "missing required key message"},
      {"commit_git_changes", {{"projectRoot", root}, {"message", nullptr}}, false, "invalid args `message`"},
      {"commit_git_changes",
       {{"projectRoot", root}, {"message", " \n "}},
       false,
       "Commit message cannot be empty."},
      {"stage_git_file", {{"projectRoot", root}, {"path", "b.txt"}, {"store", "ignored"}}, true, "null"},
  };
  for (const auto& c : cases) {
    auto run = invoke.call(c.command, c.args.dump());
    if (c.ok) {
      EXPECT_EQ(run.exit_code, 0) << c.command << ": " << run.err;
      EXPECT_EQ(run.out, c.answer + "\n") << c.command;
    } else {
      EXPECT_EQ(run.exit_code, 1) << c.command << " " << c.args.dump() << ": " << run.out;
      EXPECT_NE(run.err.find(c.answer), std::string::npos)
          << c.command << " " << c.args.dump() << ": " << run.err;
    }
  }

  // A null offset counts as absent, so the answer shows offset 0 and the default limit of 100.
  auto history =
      invoke.call("get_git_commit_history", Json{{"projectRoot", root}, {"offset", nullptr}}.dump());
  ASSERT_EQ(history.exit_code, 0) << history.err;
  EXPECT_NE(history.out.find(R"("total":1,"offset":0,"limit":100)"), std::string::npos) << history.out;
  // 4294967295 is the largest unsigned 32-bit value and must pass; the table's 4294967296, one
  // more, is refused.
  auto details = invoke.call(
      "get_git_commit_details",
      Json{{"projectRoot", root}, {"commitHash", "HEAD"}, {"maxDiffLines", 4294967295ull}}.dump());
  EXPECT_EQ(details.exit_code, 0) << details.err;
  // Commits the b.txt staged by the table's last row. Without that row the index would equal HEAD
  // and git would have nothing to commit.
  auto committed =
      invoke.call("commit_git_changes", Json{{"projectRoot", root}, {"message", "second"}}.dump());
  ASSERT_EQ(committed.exit_code, 0) << committed.err;
  EXPECT_EQ(committed.out, R"({"commitSha":")" + repo.head() + "\"}\n");
}

}  // namespace
}  // namespace quarrow::git
