// Creating and trashing items of a local workspace; trashed items land in the
// freedesktop.org trash of a private XDG_DATA_HOME.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/walk_fixture.hpp"
#include "workspace/workspace_items.hpp"

namespace quarrow::workspace {
namespace {

namespace fs = std::filesystem;
using quarrow_test::read_file;
using quarrow_test::TempDir;

// Each test starts from a new workspace w inside one temporary folder, so secret.txt and the
// target of dangling lie beside the root and not in it.
class WorkspaceItems : public ::testing::Test {
 protected:
  void SetUp() override {
    // The names mislead on purpose: notes.txt is a folder and src a file, so creating a file or a
    // folder there meets an item of the other kind.
    quarrow_test::make_tree(top_.path(), {{"secret.txt", "outside"},
                                          {"w/notes.txt/", ""},
                                          {"w/src", "a file"},
                                          {"w/logs/app.log", "log"},
                                          {"w/real.txt", "real"},
                                          {"w/link.txt", "->real.txt"},
                                          {"w/dangling", "->../made-outside.txt"}});
    // The trash info is compared with root_ as text, so the root must be free of links.
    // canonical() fails on a missing path, hence the tree comes first.
    root_ = fs::canonical(top_.file("w")).string();
  }
  process::WorkspaceTarget target() const { return process::LocalTarget{root_}; }
  std::string at(const std::string& path) const { return root_ + "/" + path; }
  std::string trash(const std::string& path) const { return share_.file("Trash/" + path); }

  TempDir top_;
  TempDir share_;
  // Must stay below share_: members are built in order of declaration, and this one reads
  // share_.path(). It is also destroyed first, while the folder still exists.
  quarrow_test::ScopedEnv data_home_{"XDG_DATA_HOME", share_.path()};
  std::string root_;
};

TEST_F(WorkspaceItems, CreateRefusesWhatExistsOfAnyKind) {
  const struct {
    Status (*create)(const process::WorkspaceTarget&, const std::string&);
    const char* path;
    // With nullptr the call must still fail, but its message is left open.
    const char* error;
  } cases[] = {
      {create_target_workspace_file, "notes.txt", "File already exists."},
      {create_target_workspace_file, "src", "File already exists."},
      // The link is not followed: nothing is made where it points.
      {create_target_workspace_file, "dangling", "File already exists."},
      {create_target_workspace_directory, "src", "Directory already exists."},
      {create_target_workspace_directory, "logs", "Directory already exists."},
      {create_target_workspace_file, "a/b/c.txt", nullptr},
      {create_target_workspace_file, "../x.txt", "Requested path is outside the workspace root."},
      {create_target_workspace_directory, "//", "Path cannot be empty."},
      // Blanks are a name: " " is a folder that is not there.
      {create_target_workspace_directory, " / ",
       "Unable to resolve parent directory: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    auto made = c.create(target(), c.path);
    ASSERT_FALSE(made) << c.path;
    if (c.error) {
      EXPECT_EQ(made.error(), c.error) << c.path;
    }
  }
  // A create that followed dangling would have made this file, and one that made missing parents
  // for a/b/c.txt would have left the folder a.
  EXPECT_FALSE(fs::exists(top_.file("made-outside.txt")));
  EXPECT_FALSE(fs::exists(at("a")));

  // Creation takes a backslash as a separator, so the file lands in logs; resolve_workspace_path
  // would keep it as a character of the name.
  ASSERT_TRUE(create_target_workspace_file(target(), "logs\\new.txt"));
  EXPECT_EQ(read_file(at("logs/new.txt")), "");
  ASSERT_TRUE(create_target_workspace_directory(target(), "logs/deeper/"));
  EXPECT_TRUE(fs::is_directory(at("logs/deeper")));
}

TEST_F(WorkspaceItems, TrashMovesTheItemWithItsInfo) {
  ASSERT_TRUE(trash_target_workspace_item(target(), "logs/"));
  EXPECT_FALSE(fs::exists(at("logs")));
  EXPECT_EQ(read_file(trash("files/logs/app.log")), "log");
  const std::string info = read_file(trash("info/logs.trashinfo"));
  // rfind from position 0 compares the beginning only, which leaves out the date, as it differs
  // from run to run.
  EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + root_ + "/logs\nDeletionDate=", 0), 0u) << info;

  // A link goes itself; what it points to stays.
  ASSERT_TRUE(trash_target_workspace_item(target(), "link.txt"));
  // is_symlink looks at the link itself, so it holds although real.txt is not beside it in the
  // trash.
  EXPECT_TRUE(fs::is_symlink(trash("files/link.txt")));
  EXPECT_EQ(read_file(at("real.txt")), "real");

  // A second item of the same name takes the next free one.
  fs::create_directories(at("logs"));
  // files/logs is taken by the first item, so this one becomes logs.2, and its info file takes the
  // same number.
  ASSERT_TRUE(trash_target_workspace_item(target(), "logs"));
  EXPECT_TRUE(fs::is_directory(trash("files/logs.2")));
  EXPECT_TRUE(fs::exists(trash("info/logs.2.trashinfo")));

  // A link to nothing counts as missing here, while creating a file over it is refused because it
  // exists.
  for (const char* missing : {"nothing-here", "dangling"}) {
    auto refused = trash_target_workspace_item(target(), missing);
    ASSERT_FALSE(refused) << missing;
    EXPECT_EQ(refused.error(), "Target does not exist.");
  }
}

TEST_F(WorkspaceItems, TrashEscapesThePathOfItsInfo) {
  quarrow_test::make_tree(root_, {{"with space%.txt", ""}});
  ASSERT_TRUE(trash_target_workspace_item(target(), "with space%.txt"));
  // Only the Path line is escaped, space to %20 and % to %25; the info file itself keeps the plain
  // name.
  EXPECT_NE(read_file(trash("info/with space%.txt.trashinfo")).find("/with%20space%25.txt\n"),
            std::string::npos);
}

}  // namespace
}  // namespace quarrow::workspace
