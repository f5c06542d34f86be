// The file commands as the page calls them: which key a bad call names, what
// the wrappers leave to the bodies, and nothing done by a refused call.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "command_test_support.hpp"
#include "support/temp_dir.hpp"

namespace quarrow::commands::testing {
namespace {

namespace fs = std::filesystem;

// Adds one temporary project folder to the dispatcher fixture. Commands run against real files
// below root_, so a test can check both the answer text and what is left on disk.
class WorkspaceFileCommands : public DispatcherTest {
 protected:
  void SetUp() override {
    DispatcherTest::SetUp();
    // Answers are compared as whole strings built from root_, so links in the temp path are
    // resolved first; another spelling of the same folder could fail the comparison.
    root_ = fs::canonical(folder_.path()).string();
  }
  std::string at(const std::string& path) const { return root_ + "/" + path; }
  // Builds the refusal for an absent key. Command and key each appear twice in it, so a wording
  // change in the dispatcher is mirrored here once for the cases that use it.
  std::string missing(const std::string& command, const std::string& key) const {
    return "invalid args `" + key + "` for command `" + command + "`: command " + command +
           " missing required key " + key;
  }

  quarrow_test::TempDir folder_;
  std::string root_;
};

TEST_F(WorkspaceFileCommands, TheFirstBadKeyIsNamedAndNothingRuns) {
  const Json search = {{"projectRoot", root_}, {"query", "x"}, {"caseSensitive", true}, {"wholeWord", false}};
  Json string_flag = search;
  string_flag["isRegex"] = "true";
  Json two_missing = search;
  // search never had isRegex, so two keys are now absent. The expected answer names caseSensitive,
  // which pins the order in which keys are checked.
  two_missing.erase("caseSensitive");
  const struct {
    const char* command;
    Json args;
    std::string text;
  } cases[] = {
      {"search_workspace_text", search, missing("search_workspace_text", "isRegex")},
      {"search_workspace_text", two_missing, missing("search_workspace_text", "caseSensitive")},
      {"search_workspace_text", string_flag,
       "invalid args `isRegex` for command `search_workspace_text`: invalid type: string \"true\", expected "
       "a "
       "boolean"},
      {"create_workspace_file", {{"projectRoot", root_}}, missing("create_workspace_file", "relativePath")},
      {"write_workspace_preview_file",
       {{"projectRoot", root_}, {"relativePath", "a.txt"}, {"content", nullptr}},
       "invalid args `content` for command `write_workspace_preview_file`: invalid type: null, expected a "
       "string"},
      {"write_external_absolute_file",
       {{"path", at("b.txt")}},
       missing("write_external_absolute_file", "content")},
  };
  for (const auto& c : cases) {
    CallAnswer answer = call(c.command, c.args);
    EXPECT_FALSE(answer.resolved) << c.command;
    EXPECT_EQ(answer.text, c.text) << c.command;
  }
  // Sent through call_raw without a JSON value, this call is answered as a bytes payload. The
  // message still names projectRoot, the first key the command looks for.
  auto bytes = call_raw(dispatcher(), "trash_workspace_item", std::nullopt);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(
      bytes->text,
      "invalid args `projectRoot` for command `trash_workspace_item`: command trash_workspace_item expected "
      "a value for key projectRoot but the IPC call used a bytes payload");
  // Even the external write in the table aims at b.txt inside root_, so a refused call that still
  // ran its body would leave an entry here.
  EXPECT_TRUE(quarrow_test::folder_names(root_).empty());
}

TEST_F(WorkspaceFileCommands, BodiesGetTheValuesAsSent) {
  // A "store" key, unknown keys and a null workspace id change nothing.
  const Json extra = {{"store", 1}, {"other", true}, {"workspaceId", nullptr}, {"projectRoot", root_}};
  // Works on a copy, so extra stays the same between calls. update lets a key in more replace one
  // of the same name in extra.
  auto with = [&](Json more) {
    Json args = extra;
    args.update(more);
    return args;
  };
  EXPECT_EQ(call("create_workspace_directory", with({{"relativePath", "src"}})).text, "null");
  // The literal already carries its JSON quotes and is spliced in unchanged. Write and read must
  // both report it, since the content is the same.
  const std::string empty_version =
      R"("sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855")";
  EXPECT_EQ(
      call("write_workspace_preview_file", with({{"relativePath", "src/empty.txt"}, {"content", ""}})).text,
      R"({"version":)" + empty_version + "}");
  EXPECT_EQ(quarrow_test::read_file(at("src/empty.txt")), "");
  CallAnswer read = call("read_workspace_preview_file", with({{"relativePath", "src/empty.txt"}}));
  EXPECT_EQ(
      read.text,
      R"({"exists":true,"kind":"text","content":"","truncated":false,"assetPath":null,"mediaType":null,)"
      R"("base64Data":null,"version":)" +
          empty_version + R"(,"readOnlyReason":null})");
  // The write above left this file in place. Creating it again is refused, whereas the write
  // command is the one that takes content.
  CallAnswer twice = call("create_workspace_file", with({{"relativePath", "src/empty.txt"}}));
  EXPECT_FALSE(twice.resolved);
  EXPECT_EQ(twice.text, "File already exists.");

  // The wrapper passes a relative path on; the body refuses it.
  CallAnswer relative = call("write_external_absolute_file", {{"path", "notes.txt"}, {"content", "x"}});
  EXPECT_FALSE(relative.resolved);
  EXPECT_EQ(relative.text, "Path must be absolute.");
  const std::string x_version =
      R"("sha256:2d711642b726b04401627ca9fbac32f5c8530fb1903cc4db02258717921a4881")";
  // Nothing has made ext yet, so this also shows that the external write creates the missing
  // parent folder. The read, list and trash calls below depend on it.
  EXPECT_EQ(call("write_external_absolute_file", {{"path", at("ext/n.txt")}, {"content", "x"}}).text,
            R"({"version":)" + x_version + "}");
  EXPECT_EQ(call("read_external_absolute_file", {{"path", at("ext/n.txt")}}).text,
            R"({"exists":true,"content":"x","truncated":false,"version":)" + x_version + "}");
  EXPECT_EQ(call("list_external_absolute_directory_children", {{"directoryPath", at("ext")}}).text,
            R"([{"name":"n.txt","path":")" + at("ext/n.txt") + R"(","kind":"file"}])");
  // The trash is looked for under private_home(), and the entry keeps the name ext, which relies
  // on no entry of that name being there already.
  const std::string trash = (private_home() / "share/Trash/files/ext").string();
  EXPECT_EQ(call("trash_workspace_item", with({{"relativePath", "ext"}})).text,
            R"({"path":"ext","trashedTo":")" + trash +
                R"(","entry":"ext","bin":"trash","copy":false,"replaces":null})");
  // The file inside must have moved along with its folder, not just the folder's name.
  EXPECT_TRUE(fs::exists(trash + "/n.txt"));
}

}  // namespace
}  // namespace quarrow::commands::testing
