/*
 * Exercises folder and file operations that work relative to an open folder handle, and checks
 * that names can't lead out of it. Each test opens a root with open_folder, passes the held
 * descriptor to the calls, then looks at the result by ordinary paths. A sibling or inner
 * "outside" folder serves as a tripwire: links point into it, and it must still be empty at the
 * end. The last test lets several threads replace one file through a single shared handle.
 */
#include "platform/beneath_root.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace quarrow {
namespace {

namespace fs = std::filesystem;
using quarrow_test::file_mode;
using quarrow_test::folder_names;
using quarrow_test::read_file;
using quarrow_test::TempDir;
using quarrow_test::write_file;

TEST(BeneathRoot, FoldersOpenOnlyBeneathTheRootAndThroughNoLink) {
  TempDir top("quarrow-beneath");
  const std::string root = top.file("root");
  fs::create_directories(root + "/a/b");
  fs::create_directories(top.file("outside"));
  fs::create_symlink(top.file("outside"), root + "/out");
  fs::create_symlink("a", root + "/inner");  // a link that stays inside is still a link
  write_file(root + "/file.txt", "x");
  auto held = open_folder(root);
  ASSERT_TRUE(held) << held.error();

  struct Case {
    const char* relative;
    bool opens;
  };
  // The empty path means the root itself. Others must be plain names joined by single slashes:
  // "a/../a" is refused although it would end inside the root, and "a//b" and "a/b/" for their
  // empty segments. "file.txt" exists but is no folder.
  const Case cases[] = {{"", true},         {"a", true},       {"a/b", true},   {"out", false},
                        {"inner/b", false}, {"a/../a", false}, {"..", false},   {"./a", false},
                        {"/tmp", false},    {"a//b", false},   {"a/b/", false}, {"file.txt", false},
                        {"missing", false}, {"out/x", false}};
  // Both ways of opening must give the same answer for every row, so they can stand in for each
  // other.
  for (const auto& opener : {&open_folder_beneath, &open_folder_by_segments}) {
    for (const auto& c : cases) {
      auto folder = opener(held->get(), c.relative);
      EXPECT_EQ(folder.ok(), c.opens) << c.relative << ": " << (folder ? "" : folder.error());
    }
  }
  auto b = open_folder_beneath(held->get(), "a/b");
  ASSERT_TRUE(b);
  ASSERT_TRUE(make_folder_at(b->get(), "made"));
  EXPECT_TRUE(fs::is_directory(root + "/a/b/made"));
  // An existing folder is a failure here, not a success, and the same holds for create_file_at
  // below.
  EXPECT_FALSE(make_folder_at(b->get(), "made"));
  ASSERT_TRUE(create_file_at(b->get(), "new.txt"));
  EXPECT_FALSE(create_file_at(b->get(), "new.txt"));
  // The link's target doesn't exist, so a create that followed it would succeed and leave
  // "planted" in outside; the emptiness check would catch that.
  fs::create_symlink(top.file("outside/planted"), root + "/a/b/dangling");
  EXPECT_FALSE(create_file_at(b->get(), "dangling")) << "never created through a link";
  EXPECT_TRUE(fs::is_empty(top.file("outside")));
}

TEST(BeneathRoot, ReplacedFilesLeaveNothingBesideThem) {
  TempDir top("quarrow-replace");
  const std::string root = top.path();
  fs::create_directories(top.file("outside"));
  write_file(root + "/old.txt", "old");
  ::chmod((root + "/old.txt").c_str(), 0640);
  fs::create_symlink(top.file("outside/target"), root + "/link");
  auto folder = open_folder(root);
  ASSERT_TRUE(folder);

  ASSERT_TRUE(replace_file_at(folder->get(), "old.txt", "new", 0640));
  // The mode passed in is the one the file ends up with, whether it replaces something or is new.
  ASSERT_TRUE(replace_file_at(folder->get(), "fresh.txt", "fresh", 0604));
  // A link there is replaced, not written through.
  ASSERT_TRUE(replace_file_at(folder->get(), "link", "mine", 0600));
  EXPECT_EQ(read_file(root + "/old.txt"), "new");
  EXPECT_EQ(file_mode(root + "/old.txt"), 0640u);
  EXPECT_EQ(read_file(root + "/fresh.txt"), "fresh");
  EXPECT_EQ(file_mode(root + "/fresh.txt"), 0604u);
  // is_symlink looks at the entry itself, so this proves the link is gone, while the empty outside
  // folder proves its target was never made.
  EXPECT_FALSE(fs::is_symlink(root + "/link"));
  EXPECT_EQ(read_file(root + "/link"), "mine");
  EXPECT_TRUE(fs::is_empty(top.file("outside")));
  EXPECT_EQ(folder_names(root), (std::vector<std::string>{"fresh.txt", "link", "old.txt", "outside"}));
}

TEST(BeneathRoot, SavesOfOneFileAtOnceLeaveOneWholeFileAndNothingElse) {
  TempDir top("quarrow-replace-race");
  const std::string root = top.path();
  write_file(root + "/f.txt", "old");
  // What a save killed between its two steps leaves goes with the next one.
  write_file(root + "/.f.txt.quarrow-save", "half");
  auto folder = open_folder(root);
  ASSERT_TRUE(folder);
  std::vector<std::string> texts;
  // Eight texts of 64 KiB, one letter each from 'a' to 'h', so a file pieced together from two
  // saves equals none of them.
  for (int i = 0; i < 8; ++i) texts.push_back(std::string(64 * 1024, static_cast<char>('a' + i)));
  {
    // The jthreads join when this block ends, so the checks after it see the folder only once all
    // 400 saves are done. The folder handle is captured by reference and must outlive them.
    std::vector<std::jthread> savers;
    for (const auto& text : texts)
      savers.emplace_back([&, text] {
        for (int round = 0; round < 50; ++round) {
          const auto saved = replace_file_at(folder->get(), "f.txt", text, 0644);
          EXPECT_TRUE(saved) << saved.error();
        }
      });
  }
  EXPECT_EQ(folder_names(root), std::vector<std::string>{"f.txt"});
  // Which saver comes last is open; the content only has to equal one whole text, and "old" is not
  // among them.
  EXPECT_NE(std::find(texts.begin(), texts.end(), read_file(root + "/f.txt")), texts.end());
}

}  // namespace
}  // namespace quarrow
