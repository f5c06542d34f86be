// Saving texts into the download folder named by a user-dirs.dirs the test
// writes: the name rule, numbering instead of overwriting, and the folders
// taken when there is no download folder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "turns/save_text_to_downloads.hpp"

namespace quarrow::turns {
namespace {

using quarrow_test::read_file;
using quarrow_test::ScopedEnv;
using quarrow_test::TempDir;

// Each test gets its own temporary HOME whose user-dirs.dirs names $HOME/Fetched as the download
// folder. SetUp writes only that file, not the folder itself, so a plain save has to create
// Fetched. fetched() builds the path a saved name is expected at.
class SaveToDownloads : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(home.file(".config"));
    quarrow_test::write_file(home.file(".config/user-dirs.dirs"), "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
  }
  std::string fetched(const std::string& name) const { return home.file("Fetched/" + name); }

  TempDir home{"quarrow-downloads"};
  // Declared after home, because its initializer reads home.path().
  ScopedEnv home_env{"HOME", home.path()};
  // Unset, since a value from the developer's session would point the lookup away from the .config
  // written in SetUp.
  ScopedEnv config_env{"XDG_CONFIG_HOME", std::nullopt};
  ScopedEnv data_env{"XDG_DATA_HOME", std::nullopt};
};

TEST_F(SaveToDownloads, NamesAreCleanedAndNeverOverwritten) {
  // The colon, slash and question mark each become a dash while the space stays: "report: 3/4?.md"
  // is saved as "report- 3-4-.md".
  auto first = save_text_to_downloads("report: 3/4?.md", "héllo\n");
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(*first, fetched("report- 3-4-.md"));  // the folder was made
  EXPECT_EQ(read_file(*first), "héllo\n");
  // The same name again: the number goes before the extension, and the first file keeps its text.
  auto second = save_text_to_downloads("report: 3/4?.md", "again");
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, fetched("report- 3-4--2.md"));
  EXPECT_EQ(read_file(*first), "héllo\n");

  // The rows share one folder, so their order matters. The first four names have nothing usable
  // left and fall back to automation-log.txt, which is why they count up to -4.
  const std::pair<const char*, const char*> names[] = {{"   ", "automation-log.txt"},
                                                       {"...", "automation-log-2.txt"},
                                                       {" . ", "automation-log-3.txt"},
                                                       {"..", "automation-log-4.txt"},
                                                       {"<>", "--"},
                                                       {"a|b\tc", "a-b-c"},
                                                       {"README", "README"},
                                                       {"README", "README-2"}};
  for (const auto& [given, saved] : names) {
    SCOPED_TRACE(given);
    auto path = save_text_to_downloads(given, "x");
    ASSERT_TRUE(path.ok()) << path.error();
    EXPECT_EQ(*path, fetched(saved));
  }
}

TEST_F(SaveToDownloads, TakenNamesAndPlantedLinks) {
  std::filesystem::create_directories(home.file("Fetched"));
  quarrow_test::write_file(fetched("notes.txt"), "one");
  quarrow_test::write_file(fetched("notes-2.txt"), "two");
  auto path = save_text_to_downloads("notes.txt", "three");
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(*path, fetched("notes-3.txt"));
  EXPECT_EQ(read_file(fetched("notes.txt")), "one");

  // A link under the name is a taken name; its target is never written.
  ASSERT_EQ(::symlink(home.file("elsewhere.md").c_str(), fetched("plan.md").c_str()), 0);
  // The link's target does not exist, so a check that follows links would take plan.md for free
  // and the write would create elsewhere.md.
  path = save_text_to_downloads("plan.md", "text");
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(*path, fetched("plan-2.md"));
  EXPECT_FALSE(std::filesystem::exists(home.file("elsewhere.md")));
}

TEST_F(SaveToDownloads, FoldersWhenThereIsNoDownloadFolder) {
  // A download entry that is HOME itself counts as none, and Documents is taken instead.
  quarrow_test::write_file(home.file(".config/user-dirs.dirs"), "XDG_DOWNLOAD_DIR=\"$HOME\"\n");
  EXPECT_EQ(resolve_download_folder().value_or(""), home.file("Documents"));

  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(resolve_download_folder().error(), "Unable to resolve a writable download directory.");
  // With HOME still unset, the data folder alone is enough to save into.
  ScopedEnv data("XDG_DATA_HOME", home.file("share"));
  auto path = save_text_to_downloads("log.txt", "x");
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(*path, home.file("share/log.txt"));
}

TEST_F(SaveToDownloads, FolderThatCannotBeMade) {
  // A regular file blocks the folder, and the system's EEXIST (17 on Linux) is reported instead of
  // another folder being tried.
  quarrow_test::write_file(home.file("Fetched"), "a file where the folder should be");
  auto path = save_text_to_downloads("a.txt", "x");
  ASSERT_FALSE(path.ok());
  EXPECT_EQ(path.error(), "File exists (os error 17)");
}

}  // namespace
}  // namespace quarrow::turns
