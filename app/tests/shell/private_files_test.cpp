// What the program leaves in its data folder, with the real program: a folder
// only its owner may enter, files only its owner may read, and nothing of a
// whole-file write that was interrupted.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "shell/headless_quarrow.hpp"
#include "support/programs.hpp"

namespace fs = std::filesystem;

TEST(PrivateFiles, DataFolderIs700ItsFiles600AndInterruptedWritesAreGone) {
  quarrow_test::TempDir scratch("quarrow-private");
  fs::path root = scratch.path();
  fs::path data = root / "data";
  fs::path app = root / "xdg" / "quarrow";
  fs::create_directories(data);
  fs::create_directories(app);
  fs::permissions(data, fs::perms::owner_all);
  // What a program that was killed while saving left behind, beside files that only look alike.
  for (const fs::path& p : {data / ".settings.json.tmp-Ab12Cd", data / ".session.json.tmp-zz9911",
                            app / ".automation-jobs.json.tmp-Q1w2E3", data / "notes.tmp-123456",
                            data / ".settings.json.tmp-short"})
    quarrow_test::write_file(p.string(), "partial");

  {
    quarrow_test::HeadlessQuarrow quarrow(root);
    ASSERT_TRUE(quarrow.started()) << "quarrow did not start";
    EXPECT_EQ(quarrow.terminate(std::chrono::seconds(5)), 0);
  }
  for (const fs::path& gone : {data / ".settings.json.tmp-Ab12Cd", data / ".session.json.tmp-zz9911",
                               app / ".automation-jobs.json.tmp-Q1w2E3"})
    EXPECT_FALSE(fs::exists(gone)) << gone;
  EXPECT_TRUE(fs::exists(data / "notes.tmp-123456"));
  EXPECT_TRUE(fs::exists(data / ".settings.json.tmp-short"));

  EXPECT_EQ(quarrow_test::file_mode(data.string()), 0700u);
  std::vector<std::string> checked;
  for (const auto& entry : fs::directory_iterator(data)) {
    const std::string name = entry.path().filename().string();
    // The terminal store sets the modes of its database files itself; the look-alikes are the test's own.
    if (name.rfind("terminal-state.db", 0) == 0 || name.find("tmp-") != std::string::npos) continue;
    EXPECT_EQ(quarrow_test::file_mode(entry.path().string()), 0600u) << name;
    checked.push_back(name);
  }
  std::sort(checked.begin(), checked.end());
  EXPECT_EQ(checked,
            (std::vector<std::string>{"claude-approval-rules.json", "context.json", "quarrow.lock",
                                      "session.json", "settings.json", "shell-address", "shell-secret"}));
}
