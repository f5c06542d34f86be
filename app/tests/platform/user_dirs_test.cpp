// The user's special folders from a user-dirs.dirs the test writes, with the
// usual folders where it names none and nothing for a folder switched off.

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/user_dirs.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace quarrow {
namespace {

using quarrow_test::ScopedEnv;
using quarrow_test::TempDir;

class UserDirs : public ::testing::Test {
 protected:
  void dirs_file(const std::string& text) {
    std::filesystem::create_directories(home.file(".config"));
    quarrow_test::write_file(home.file(".config/user-dirs.dirs"), text);
  }
  TempDir home{"quarrow-user-dirs"};
  ScopedEnv home_env{"HOME", home.path()};
  ScopedEnv config_env{"XDG_CONFIG_HOME", std::nullopt};
};

TEST_F(UserDirs, NamedFoldersAndUsualOnes) {
  dirs_file(
      "# written by xdg-user-dirs-update\n"
      "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
      "XDG_DOWNLOAD_DIR=\"$HOME/old\"\n"
      "  XDG_DOWNLOAD_DIR=\"/srv/fetched \\\"files\\\"\"\n"
      "XDG_DOCUMENTS_DIR=\"relative/docs\"\n"
      "XDG_MUSIC_DIR=\"$HOME/Music\n");
  EXPECT_EQ(desktop_dir(), home.path() + "/Schreibtisch");
  EXPECT_EQ(download_dir(), "/srv/fetched \"files\"");            // the last line counts
  EXPECT_EQ(documents_dir(), home.path() + "/Documents");         // a relative value is no folder
  EXPECT_EQ(user_dir("MUSIC", "Music"), home.path() + "/Music");  // unclosed quote: the usual one
}

TEST_F(UserDirs, ConfigHomeAndSwitchedOffFolders) {
  TempDir config("quarrow-user-config");
  ScopedEnv env("XDG_CONFIG_HOME", config.path());
  quarrow_test::write_file(config.file("user-dirs.dirs"),
                           "XDG_DOWNLOAD_DIR=\"$HOME/\"\nXDG_DESKTOP_DIR=\"$HOME/D\"\n");
  EXPECT_EQ(download_dir(), std::nullopt);  // set to the home folder: switched off
  EXPECT_EQ(desktop_dir(), home.path() + "/D");

  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(documents_dir(), std::nullopt);
  EXPECT_EQ(desktop_dir(), std::nullopt);
}

}  // namespace
}  // namespace quarrow
