// The git views through the command table in a fresh program, as the page
// calls them.

#include <gtest/gtest.h>

#include "git/git_fixture.hpp"
#include "git/git_log.hpp"
#include "git/git_panel.hpp"
#include "support/programs.hpp"

namespace quarrow::git {
namespace {

using quarrow_test::QuarrowInvoke;
using quarrow_test::Repo;

// Builds a repository with one pushed commit, one unpushed commit and a staged rename, then asks
// for the panel, the log and the overview by command name and compares each answer, byte for byte,
// with what the library functions give in this process. The overview is checked against the two
// earlier outputs, so the repository must stay unchanged between the calls.
TEST(GitInvoke, PanelLogAndOverviewOfALocalRepository) {
  Repo origin(true, "origin.git");
  Repo repo;
  repo.commit("a b.txt", "1\n", "base");
  repo.git({"remote", "add", "origin", "file://" + origin.path()});
  repo.git({"push", "-q", "-u", "origin", "main"});
  repo.commit("a b.txt", "1\n2\n", "mine");
  repo.git({"mv", "a b.txt", "ü c.txt"});
  repo.write("new.txt", "x\ny\n");

  QuarrowInvoke invoke;
  const process::WorkspaceTarget target = process::LocalTarget{repo.path()};
  const records::Json args = {{"projectRoot", repo.path()}};
  auto panel = invoke.call("get_git_panel", args.dump());
  ASSERT_EQ(panel.exit_code, 0) << panel.err;
  EXPECT_EQ(panel.out, records::to_json_compact(parse_git_status(target)) + "\n");
  EXPECT_NE(panel.out.find(R"("path":"ü c.txt","status":"renamed","previousPath":"a b.txt")"),
            std::string::npos)
      << panel.out;

  auto log = invoke.call("get_git_log", args.dump());
  ASSERT_EQ(log.exit_code, 0) << log.err;
  EXPECT_EQ(log.out, records::to_json_compact(query_git_log_summary(target)) + "\n");
  EXPECT_NE(log.out.find(R"("ahead":1,"behind":0)"), std::string::npos) << log.out;

  auto overview = invoke.call("get_git_overview", args.dump());
  ASSERT_EQ(overview.exit_code, 0) << overview.err;
  // Each output ends in a line feed, which substr drops before the two texts are set into the
  // expected object, panel first and log second.
  EXPECT_EQ(overview.out, R"({"panel":)" + panel.out.substr(0, panel.out.size() - 1) + R"(,"log":)" +
                              log.out.substr(0, log.out.size() - 1) + "}\n");
}

}  // namespace
}  // namespace quarrow::git
