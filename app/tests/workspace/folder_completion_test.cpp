// The folder names the page's folder dialog completes from: sub-folders of the
// typed path's folder that begin with its last part.

#include "workspace/folder_completion.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

using namespace quarrow::workspace;
namespace fs = std::filesystem;

// The part after the last slash is a prefix compared with case, so "ap" finds app but not Apps.
// Names come back in byte order, capitals first.
TEST(FolderCompletion, ListsMatchingSubFoldersOnly) {
  quarrow_test::TempDir dir;
  const std::string home = dir.file("home");
  for (const char* sub : {"home/app", "home/api", "home/Apps", "home/.config", "home/docs", "elsewhere"})
    fs::create_directories(dir.file(sub));
  quarrow_test::write_file(dir.file("home/apple.txt"), "a file is no folder");
  // A link to a folder is offered like a folder, while applink, a link to a file, must not appear.
  fs::create_directory_symlink(dir.file("elsewhere"), dir.file("home/apex"));
  fs::create_symlink(dir.file("home/apple.txt"), dir.file("home/applink"));
  // Points the home folder at the test tree, so the empty input and "~/ap" resolve there and not
  // in the real home.
  quarrow_test::ScopedEnv env("HOME", home);

  // An empty folder field means there is nothing to list: the typed folder is missing, is a file
  // or is relative. These cases still succeed. A closing slash matters: "/app" completes the name
  // app, "/app/" lists what lies inside it.
  struct Case {
    std::string typed;
    std::string folder;
    std::vector<std::string> names;
  } cases[] = {
      // Empty: the home folder, hidden names left out.
      {"", home, {"Apps", "apex", "api", "app", "docs"}},
      {home + "/ap", home, {"apex", "api", "app"}},
      {"~/ap", home, {"apex", "api", "app"}},
      {home + "/.", home, {".config"}},
      {home + "/app", home, {"app"}},
      {home + "/app/", home + "/app", {}},
      {home + "/missing/", "", {}},
      {home + "/apple.txt/", "", {}},
      {"relative/pa", "", {}},
  };
  for (const auto& c : cases) {
    const auto got = complete_folder_path(c.typed);
    ASSERT_TRUE(got.ok()) << c.typed << ": " << got.error();
    EXPECT_EQ(got->home_dir, home);
    EXPECT_EQ(got->folder, c.folder) << c.typed;
    std::vector<std::string> names;
    for (const auto& path : got->folders) {
      EXPECT_EQ(fs::path(path).parent_path().string(), c.folder) << path;
      names.push_back(fs::path(path).filename().string());
    }
    EXPECT_EQ(names, c.names) << c.typed;
    EXPECT_FALSE(got->truncated);
  }
  // The length 7 is needed because the text holds a NUL: five characters of "/tmp/", the NUL and
  // the x. Without it the string would end at the slash.
  EXPECT_EQ(complete_folder_path(std::string("/tmp/\0x", 7)).error(),
            "Path must not contain NUL characters.");
}

TEST(FolderCompletion, StopsAtItsLimit) {
  quarrow_test::TempDir dir;
  // Makes five folders more than the limit. Counting from 1000 keeps the names equally long, so
  // text order matches number order and d1000 must come first.
  for (std::size_t i = 0; i < kFolderCompletionLimit + 5; ++i)
    fs::create_directory(dir.file("d" + std::to_string(1000 + i)));
  const auto got = complete_folder_path(dir.path() + "/d");
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got->folders.size(), kFolderCompletionLimit);
  EXPECT_TRUE(got->truncated);
  EXPECT_EQ(fs::path(got->folders.front()).filename(), "d1000");
}
