// One tree listed and indexed locally and, through the loopback sshd, by the
// python3 scripts of SSH workspaces; the answers differ only where the two
// variants are meant to.

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/content_hash.hpp"
#include "platform/path_text.hpp"
#include "ssh_workspace_fixture.hpp"
#include "support/programs.hpp"
#include "support/walk_fixture.hpp"
#include "workspace/preview_files.hpp"
#include "workspace/workspace_tree.hpp"

namespace quarrow::workspace {
namespace {

using quarrow_test::make_tree;
using quarrow_test::TempDir;
using records::Json;

// Each test gets the same tree, which local() and remote() both name as their target, so a
// difference between two answers comes from the variant and not from the files.
class WorkspaceRemote : public SshWorkspaceTest {
 protected:
  void SetUp() override {
    // The tree mixes ignored folder names in several spellings, a file named like an ignored
    // folder (dist), names with bytes outside UTF-8, a name that really contains U+FFFD, and one
    // link that stays inside the root beside one that leaves it.
    make_workspace({{"outside/secret.txt", ""},
                    {"w/src/Main.java", ""},
                    {"w/src/util/Helper.java", ""},
                    {"w/docs/README.md", ""},
                    {"w/docs/a\xff.md", "ff"},
                    {"w/docs/own\uFFFD.md", ""},
                    {"w/b\xfe/x.txt", ""},
                    {"w/Apple.txt", ""},
                    {"w/banana.txt", ""},
                    {"w/dist", "a file"},
                    {"w/.hidden/x", ""},
                    {"w/empty/", ""},
                    {"w/only_git/.git/HEAD", ""},
                    {"w/deps/node_modules/a.js", ""},
                    {"w/node_modules/pkg/index.js", ""},
                    {"w/Node_Modules/x.js", ""},
                    {"w/Build/out.txt", ""},
                    {"w/.vscode/settings.json", ""},
                    {"w/in", "->src"},
                    {"w/out", "->../outside"}});
  }
};

// A failed listing is recorded and becomes an empty list, so the caller goes on to its comparison.
// The message is evaluated only on failure, so error() is not read from a success.
std::vector<WorkspaceTreeEntry> listing(const process::WorkspaceTarget& target, const std::string& folder) {
  auto entries = list_target_workspace_entries(target, folder);
  EXPECT_TRUE(entries) << folder << ": " << entries.error();
  return entries ? *entries : std::vector<WorkspaceTreeEntry>{};
}

// The pointer leads into the list, so callers can change an entry in place; it is good only until
// the list is resized. For a missing path the failure is recorded and a static dummy returned,
// which lets callers write through the result without a null test.
WorkspaceTreeEntry* entry_at(std::vector<WorkspaceTreeEntry>& list, const std::string& path) {
  for (auto& e : list)
    if (e.path == path) return &e;
  ADD_FAILURE() << "no entry " << path;
  static WorkspaceTreeEntry none;
  return &none;
}

TEST_F(WorkspaceRemote, ListingsAgreeButForTheScriptsOwnRules) {
  for (const std::string folder : {std::string(), std::string("src"), std::string("/src/util/"),
                                   std::string("in"), std::string("docs"), path_for_page("b\xfe")}) {
    // The local listing is the reference. Only the root needs adjusting; the other folders, among
    // them the link in and the name outside UTF-8, must agree as they are.
    auto expected = listing(local(), folder);
    if (folder.empty()) {
      // The script leaves every ignored name out of hasChildren, and reads a
      // linked folder out of the workspace to tell.
      entry_at(expected, "deps")->has_children = false;
      // deps holds nothing but node_modules, so the script reports no children where the local
      // listing does. For out it looks through the link, finds secret.txt and reports true.
      entry_at(expected, "out")->has_children = true;
    }
    // Comparing the JSON text checks the order of the entries along with their fields.
    EXPECT_EQ(records::to_json_compact(listing(remote(), folder)), records::to_json_compact(expected))
        << folder;
  }
  // Although the script reports children for out, asking for them is refused on both sides.
  for (const auto& target : {local(), remote()}) {
    auto refused = list_target_workspace_entries(target, std::string("out"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Requested directory is outside the workspace root.");
  }
  // Outside and missing: the script tests the place first, the local listing existence.
  EXPECT_TRUE(listing(local(), "../missing").empty());
  auto refused = list_target_workspace_entries(remote(), std::string("../missing"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Requested directory is outside the workspace root.");
  // A file asked for as a folder gives an empty list, not an error.
  EXPECT_TRUE(listing(remote(), "Apple.txt").empty());

  // A name outside UTF-8 as the listing gives it is saved as itself.
  ASSERT_TRUE(
      write_target_preview_file(remote(), path_for_page("docs/a\xff.md"), "saved", content_version("ff")));
  // The version handed over is that of the text ff the file starts with. Reading by the raw byte
  // shows that the page's form of the name was turned back before the write.
  EXPECT_EQ(quarrow_test::read_file(root_ + "/docs/a\xff.md"), "saved");
}

// The script takes the page after its sort as the local listing does.
TEST_F(WorkspaceRemote, PagesAgreeOnBothRoads) {
  // The whole listing is fetched once and given the script's two differences, so that each remote
  // page can be compared with a slice of it.
  auto whole = listing(local(), "");
  entry_at(whole, "deps")->has_children = false;
  entry_at(whole, "out")->has_children = true;
  // The page {2, 4} ends at entry 6, so a longer list keeps the fixed pages full. Stopping here
  // also keeps size() - 1 below from wrapping round on an empty list.
  ASSERT_GT(whole.size(), 6u);
  // The edges are a last page shorter than its limit, an offset just past the end, a limit of zero
  // and no limit at all.
  const struct {
    std::size_t offset;
    std::optional<std::size_t> limit;
  } pages[] = {{0, 3}, {2, 4},           {whole.size() - 1, 5}, {whole.size(), std::nullopt},
               {1, 0}, {3, std::nullopt}};
  for (const auto& page : pages) {
    auto theirs = list_target_workspace_entries(remote(), std::string(), {page.offset, page.limit});
    ASSERT_TRUE(theirs) << theirs.error();
    // The end is cut to the size: with N entries, offset N - 1 and limit 5 give min(N, N + 4) = N,
    // a run of one entry. Without a limit the sum is at least N, so the run reaches the end.
    const std::size_t end = std::min(whole.size(), page.offset + page.limit.value_or(whole.size()));
    const std::vector<WorkspaceTreeEntry> run(whole.begin() + static_cast<std::ptrdiff_t>(page.offset),
                                              whole.begin() + static_cast<std::ptrdiff_t>(end));
    // In the message a missing limit prints as 0, just like a limit of zero; the offset tells the
    // pages apart.
    EXPECT_EQ(records::to_json_compact(*theirs), records::to_json_compact(run))
        << page.offset << "+" << page.limit.value_or(0);
  }
}

// What is meant to differ is checked or taken out of both indexes first, so the rest can be
// compared as a whole at the end.
TEST_F(WorkspaceRemote, IndexesAgreeButForTheScriptsOwnRules) {
  auto ours = build_target_file_index(local());
  auto theirs = build_target_file_index(remote());
  ASSERT_TRUE(ours) << ours.error();
  ASSERT_TRUE(theirs) << theirs.error();

  // The script compares seven names exactly, so it walks these.
  for (const char* walked : {"Build/out.txt", ".vscode/settings.json", "Node_Modules/x.js"}) {
    // Counting to exactly one also catches a file that is listed twice.
    EXPECT_EQ(std::count_if(theirs->files.begin(), theirs->files.end(),
                            [&](const FileMentionCandidate& f) { return f.relative_path == walked; }),
              1)
        << walked;
  }
  // The added slash keeps a folder from matching a longer name: Build covers Build/out.txt but
  // would not cover Builder/x.
  auto under = [](const std::string& path, const std::string& folder) {
    return path == folder || path.rfind(folder + "/", 0) == 0;
  };
  for (const char* folder : {"Build", ".vscode", "Node_Modules"}) {
    std::erase_if(theirs->files,
                  [&](const FileMentionCandidate& f) { return under(f.relative_path, folder); });
    std::erase_if(theirs->entries_by_parent, [&](const auto& m) { return under(m.first, folder); });
    // A folder's own entry sits in the list of its parent, here the root under the empty key, so
    // removing the lists below it is not enough.
    std::erase_if(theirs->entries_by_parent[""],
                  [&](const WorkspaceTreeEntry& e) { return e.path == folder; });
  }
  // The script lists a linked folder without entering it, and has no full paths.
  std::erase_if(ours->files,
                [&](const FileMentionCandidate& f) { return f.relative_path.rfind("in/", 0) == 0; });
  // The prefix in/ spares the key in itself, which the script's index has too, with an empty list.
  std::erase_if(ours->entries_by_parent, [&](const auto& m) { return m.first.rfind("in/", 0) == 0; });
  ours->entries_by_parent["in"].clear();
  // The local index enters the link and sees children. This holds for the index only: in the plain
  // listings both sides agree on this entry.
  entry_at(ours->entries_by_parent[""], "in")->has_children = false;
  for (auto& f : ours->files) {
    // The full path is tested before it is dropped, as the comparison below can no longer see it.
    EXPECT_EQ(f.absolute_path, root_ + "/" + f.relative_path);
    f.absolute_path.reset();
  }
  // Whole maps are compared, so a folder known to only one side fails even if its list is empty.
  EXPECT_EQ(theirs->entries_by_parent, ours->entries_by_parent);
  EXPECT_EQ(theirs->files, ours->files);
  EXPECT_FALSE(theirs->truncated);
}

// The same answers through quarrow-invoke, for a workspace saved as living on
// the SSH host.
TEST_F(WorkspaceRemote, CommandsOfASavedSshWorkspace) {
  quarrow_test::QuarrowInvoke invoke;
  // The program is given /bin/sh as its shell, whatever the environment of the test run says.
  invoke.env()["SHELL"] = "/bin/sh";
  // A failing command is recorded but does not stop the test, and its output is returned all the
  // same.
  auto ok = [&](const std::string& name, const Json& args) {
    auto run = invoke.call(name, args.dump());
    EXPECT_EQ(run.exit_code, 0) << name << ": " << run.err;
    return run.out;
  };
  // The settings are read, changed in one place and sent back whole, so the other values stay as
  // the program gave them.
  Json settings = Json::parse(ok("get_settings", Json::object()));
  // The array is needed even for a single connection. The workspace below refers to it by the id
  // c1.
  settings["sshConnections"] = Json::array({{{"id", "c1"},
                                             {"name", "loopback"},
                                             {"host", "127.0.0.1"},
                                             {"port", server_->port},
                                             {"username", server_->user},
                                             {"authMode", "identityFile"},
                                             {"identityFile", server_->user_key},
                                             {"createdAt", ""},
                                             {"updatedAt", ""}}});
  ok("update_settings", {{"settings", settings}});
  // rootPath names a folder that plays no part, while remotePath holds the real tree, so right
  // answers show that the commands went by the connection and the remote path.
  const Json workspace = {
      {"id", "w-ssh"},          {"name", "W"},         {"rootPath", "/not/used"}, {"locationKind", "ssh"},
      {"connectionId", "c1"},   {"remotePath", root_}, {"branch", "main"},        {"currentWriter", "codex"},
      {"activeAgent", "codex"}, {"dirtyFiles", 0},     {"failingChecks", 0},      {"lastSnapshot", nullptr}};
  ok("save_terminal_state", {{"state",
                              {{"workspaces", {workspace}},
                               {"terminalTabs", Json::array()},
                               {"activeTerminalTabId", nullptr},
                               {"chatSessions", Json::object()}}}});

  // Offset 3 starts inside the index, which shows that the command passes the offset on. The
  // direct call gives the expected text, to which the program adds a newline.
  for (const std::size_t offset : {0, 3}) {
    auto index = target_file_index_page(remote(), offset);
    ASSERT_TRUE(index) << index.error();
    EXPECT_EQ(ok("get_workspace_file_index",
                 {{"projectRoot", "/not/used"}, {"workspaceId", "w-ssh"}, {"offset", offset}}),
              records::to_json_compact(*index) + "\n");
  }
  // projectRoot is the unused path here too, so src can only be found through the workspace id.
  EXPECT_EQ(ok("list_workspace_entries",
               {{"projectRoot", "/not/used"}, {"relativePath", "src"}, {"workspaceId", "w-ssh"}}),
            records::to_json_compact(listing(remote(), "src")) + "\n");
  // Both numbers differ from a plain listing, so a command that dropped the offset or the limit
  // would print other entries. The request leaves relativePath out, which must mean the root, like
  // the empty string here.
  auto page = list_target_workspace_entries(remote(), std::string(), {1, 2});
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(ok("list_workspace_entries",
               {{"projectRoot", "/not/used"}, {"workspaceId", "w-ssh"}, {"offset", 1}, {"limit", 2}}),
            records::to_json_compact(*page) + "\n");
  // Without the workspace id the project root is a local folder.
  EXPECT_EQ(ok("list_workspace_entries",
               {{"projectRoot", root_}, {"relativePath", nullptr}, {"workspaceId", nullptr}}),
            records::to_json_compact(listing(local(), "")) + "\n");
}

}  // namespace
}  // namespace quarrow::workspace
