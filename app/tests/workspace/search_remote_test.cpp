// One tree searched by name and by text locally and, through the loopback
// sshd, by the python3 scripts of SSH workspaces; the answers differ only
// where the two variants are meant to.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "ssh_workspace_fixture.hpp"
#include "support/walk_fixture.hpp"
#include "workspace/file_name_search.hpp"
#include "workspace/text_search.hpp"

namespace quarrow::workspace {
namespace {

using quarrow_test::make_tree;
using quarrow_test::TempDir;

class SearchRemote : public SshWorkspaceTest {
 protected:
  void SetUp() override {
    make_workspace({{"w/src/Main.java", "class Main {\n  // TODO needle\n}\n"},
                    {"w/src/util/Helper.java", "needle needle\r\nNeedle\r\n"},
                    {"w/docs/README.md", "A needle in the docs.\n"},
                    {"w/Build/out.txt", "needle\n"},
                    {"w/node_modules/pkg/index.js", "needle\n"},
                    {"w/.vscode/notes.txt", "needle\n"},
                    {"w/bin.dat", std::string("needle\0", 7)},
                    {"w/odd_lines.txt",
                     "form\x0c"
                     "feed pin\n\xff"
                     "bad pin\nsep\xe2\x80\xa8pin\rpin\r\n"},
                    {"w/in", "->src"},
                    {"outside/secret.txt", "needle\n"},
                    {"w/out", "->../outside"}});
  }
};

std::map<std::string, std::uint64_t> counts(const Expected<WorkspaceTextSearchResponse>& response) {
  std::map<std::string, std::uint64_t> out;
  EXPECT_TRUE(response) << response.error();
  if (response)
    for (const auto& f : response->files) out[f.path] = f.match_count;
  return out;
}

TEST_F(SearchRemote, TextSearchesAgreeButForTheScriptsOwnRules) {
  struct Case {
    TextSearchRequest request;
    std::map<std::string, std::uint64_t> local;
  };
  const Case cases[] = {
      {{"needle", true, false, false, {}, {}},
       {{"src/Main.java", 1},
        {"src/util/Helper.java", 2},
        {"docs/README.md", 1},
        {"in/Main.java", 1},
        {"in/util/Helper.java", 2}}},
      {{"NEEDLE", false, true, false, std::string("src/**"), {}},
       {{"src/Main.java", 1}, {"src/util/Helper.java", 3}}},
      {{"^needle$", false, false, true, {}, std::string("**/*.md, in/**")}, {{"src/util/Helper.java", 1}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(counts(search_target_workspace_text(local(), c.request)), c.local) << c.request.query;
    // The script walks "Build" and ".vscode" (seven exact names) and does not
    // enter the linked folder "in".
    auto expected = c.local;
    std::erase_if(expected, [](const auto& e) { return e.first.rfind("in/", 0) == 0; });
    if (!c.request.include_pattern) {
      expected["Build/out.txt"] = 1;
      expected[".vscode/notes.txt"] = 1;
    }
    EXPECT_EQ(counts(search_target_workspace_text(remote(), c.request)), expected) << c.request.query;
  }
  auto local_matches = search_target_workspace_text(local(), {"TODO", true, false, false, {}, {}});
  auto remote_matches = search_target_workspace_text(remote(), {"TODO", true, false, false, {}, {}});
  ASSERT_TRUE(local_matches && remote_matches);
  EXPECT_EQ(records::to_json_compact(remote_matches->files[0]),
            records::to_json_compact(local_matches->files[0]));
  // Lines end at "\n" on both: a form feed, U+2028 or a lone "\r" is text of
  // its line, and a byte outside UTF-8 is one U+FFFD, so lines and columns agree.
  auto local_odd = search_target_workspace_text(local(), {"pin", true, false, false, {}, {}});
  auto remote_odd = search_target_workspace_text(remote(), {"pin", true, false, false, {}, {}});
  ASSERT_TRUE(local_odd && remote_odd);
  ASSERT_EQ(local_odd->files.size(), 1u);
  ASSERT_EQ(remote_odd->files.size(), 1u);
  EXPECT_EQ(local_odd->files[0].match_count, 4u);
  EXPECT_EQ(records::to_json_compact(remote_odd->files[0]), records::to_json_compact(local_odd->files[0]));

  // A blank query is searched as sent on the host; an invalid one fails there.
  auto bad = search_target_workspace_text(remote(), {"(", true, false, true, {}, {}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().rfind("Invalid search pattern: ", 0), 0u) << bad.error();
}

TEST_F(SearchRemote, FileNameSearchesAgreeButForTheScriptsOwnRules) {
  auto local_found = search_target_workspace_files(local(), "helper");
  auto remote_found = search_target_workspace_files(remote(), " HELPER ");
  ASSERT_TRUE(local_found && remote_found) << (local_found ? remote_found.error() : local_found.error());
  std::vector<std::string> ours, theirs;
  for (const auto& f : *local_found) ours.push_back(f.relative_path);
  for (const auto& f : *remote_found) {
    theirs.push_back(f.relative_path);
    EXPECT_FALSE(f.absolute_path);
  }
  EXPECT_EQ(ours, (std::vector<std::string>{"in/util/Helper.java", "src/util/Helper.java"}));
  EXPECT_EQ(theirs, (std::vector<std::string>{"src/util/Helper.java"}));
  auto build = search_target_workspace_files(remote(), "out");
  ASSERT_TRUE(build);
  std::vector<std::string> outs;
  for (const auto& f : *build) outs.push_back(f.relative_path);
  // Build is ignored by both; the linked folder "out" is listed, not entered.
  EXPECT_EQ(outs, (std::vector<std::string>{"out"}));
}

}  // namespace
}  // namespace quarrow::workspace
