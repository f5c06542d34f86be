// A picked folder found among the workspaces' folders however it is spelled.

#include "workspace/same_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.hpp"

namespace {

TEST(SameFolder, FindsTheWorkspaceWhateverTheSpelling) {
  quarrow_test::TempDir top;
  namespace fs = std::filesystem;
  const std::string demo = top.path() + "/demo", other = top.path() + "/other";
  fs::create_directories(demo + "/sub");
  fs::create_directories(other);
  fs::create_directory_symlink(demo, top.path() + "/link");
  // An empty root and one that no longer exists stand before demo: they must neither match nor
  // stop the search, and they still count, so demo is found at index 3.
  const std::vector<std::string> roots{other, "", top.path() + "/gone", demo};
  struct Case {
    std::string picked;
    std::optional<std::uint32_t> found;
  };
  // The result is an index into roots. A subfolder is not its workspace, and "gone" finds nothing
  // although its spelling equals a root, because there is no such folder to compare.
  const Case cases[] = {
      {demo, 3},
      {demo + "/", 3},
      {demo + "/sub/..", 3},
      {top.path() + "/link", 3},
      {other, 0},
      {demo + "/sub", std::nullopt},
      {top.path() + "/gone", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto found = quarrow::workspace::find_same_folder(c.picked, roots);
    ASSERT_TRUE(found.ok()) << c.picked;
    EXPECT_EQ(*found, c.found) << c.picked;
  }
}

}  // namespace
