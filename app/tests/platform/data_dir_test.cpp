/*
 * Checks which folder the data directory functions choose from the override variable,
 * XDG_DATA_HOME and HOME, and which folders they make on disk. Each test points the variables into
 * a temporary folder through ScopedEnv objects, calls the function, then compares the returned
 * path or error and, where folders are to be made, looks at the disk. The environment and the
 * current directory belong to the whole process, so each change is kept to a scope.
 */
#include "platform/data_dir.hpp"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace quarrow {
namespace {

using quarrow_test::ScopedEnv;
using quarrow_test::TempDir;

TEST(DataDir, OverrideAndFallbackChoices) {
  TempDir tmp;
  struct Case {
    const char* label;
    std::optional<std::string> override_value;
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::string expected;
    bool active;
  };
  const std::vector<Case> cases = {
      {"override taken unchanged, no subfolder", tmp.file("a/b"), tmp.file("xdg"), tmp.path(),
       tmp.file("a/b"), true},
      {"empty override counts as unset", std::string(), tmp.file("xdg"), tmp.path(), tmp.file("xdg/quarrow"),
       false},
      {"XDG_DATA_HOME joined with quarrow", std::nullopt, tmp.file("xdg"), tmp.path(),
       tmp.file("xdg/quarrow"), false},
      {"HOME/.local/share when XDG is empty", std::nullopt, std::string(), tmp.path(),
       tmp.file(".local/share/quarrow"), false},
      {"a relative XDG_DATA_HOME is ignored", std::nullopt, std::string("rel/xdg"), tmp.path(),
       tmp.file(".local/share/quarrow"), false},
  };
  for (const auto& c : cases) {
    // All three variables are set anew for each case and end with the loop body, so no case
    // depends on the values of the one before.
    ScopedEnv o(kDataDirOverrideEnv, c.override_value);
    ScopedEnv x("XDG_DATA_HOME", c.xdg);
    ScopedEnv h("HOME", c.home);
    auto dir = resolve_data_dir();
    ASSERT_TRUE(dir.ok()) << c.label << ": " << dir.error();
    EXPECT_EQ(*dir, c.expected) << c.label;
    // The right path is not enough: the folder must exist once the call returns, and the test
    // itself never creates it.
    EXPECT_TRUE(std::filesystem::is_directory(c.expected)) << c.label;
    EXPECT_EQ(data_dir_override_active(), c.active) << c.label;
  }
}

TEST(DataDir, OverrideOfSpacesIsActiveAndRelativeToCurrentDir) {
  TempDir tmp;
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(tmp.path());
  {
    ScopedEnv o(kDataDirOverrideEnv, std::string("  "));
    EXPECT_TRUE(data_dir_override_active());
    auto dir = resolve_data_dir();
    ASSERT_TRUE(dir.ok()) << dir.error();
    EXPECT_EQ(*dir, "  ");
    EXPECT_TRUE(std::filesystem::is_directory(tmp.file("  ")));
  }
  // The process leaves the temporary folder before tmp goes out of scope, and only after the inner
  // block has dropped the override.
  std::filesystem::current_path(old);
}

TEST(DataDir, FolderBelowAnOrdinaryFileFailsWithTheSystemText) {
  TempDir tmp;
  quarrow_test::write_file(tmp.file("plain"), "x");
  ScopedEnv o(kDataDirOverrideEnv, tmp.file("plain/sub/dir"));
  auto dir = resolve_data_dir();
  ASSERT_FALSE(dir.ok());
  // "plain" is a file, so nothing can be made below it; the system reports ENOTDIR, which is 20 on
  // Linux.
  EXPECT_EQ(dir.error(), "Not a directory (os error 20)");
}

TEST(DataDir, FoldersAreMadePrivateAndGeneratedImagesHaveOnePlace) {
  TempDir tmp;
  ASSERT_TRUE(create_dir_all(tmp.file("a/b/c")).ok());
  for (const char* dir : {"a", "a/b", "a/b/c"}) {
    struct stat st {};
    ASSERT_EQ(::stat(tmp.file(dir).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << dir;
  }
  // A relative XDG_DATA_HOME is no base: the writer and the asset route both use HOME's.
  ScopedEnv o(kDataDirOverrideEnv, tmp.file("elsewhere"));
  ScopedEnv h("HOME", tmp.path());
  ScopedEnv x("XDG_DATA_HOME", std::string("relative/xdg"));
  EXPECT_EQ(generated_images_dir(), tmp.file(".local/share/quarrow/generated-images"));
  ScopedEnv x2("XDG_DATA_HOME", tmp.file("xdg"));
  EXPECT_EQ(generated_images_dir(), tmp.file("xdg/quarrow/generated-images"));
}

TEST(DataDir, AppFolderIgnoresTheOverride) {
  TempDir tmp;
  ScopedEnv o(kDataDirOverrideEnv, tmp.file("elsewhere"));
  ScopedEnv x("XDG_DATA_HOME", tmp.file("xdg"));
  EXPECT_EQ(app_folder_path(), tmp.file("xdg/quarrow"));
  ScopedEnv x2("XDG_DATA_HOME", std::nullopt);
  ScopedEnv h("HOME", std::nullopt);
  // With neither variable set there is no base folder left, so the path becomes relative to the
  // current directory.
  EXPECT_EQ(app_folder_path(), "./quarrow");
}

}  // namespace
}  // namespace quarrow
