// One program per data folder, with the real programs: a second start shows
// the first and leaves, and quarrow-invoke beside a running program keeps to
// the store and leaves the state files to it.
#include <gtest/gtest.h>

#include <filesystem>

#include "shell/headless_quarrow.hpp"
#include "support/programs.hpp"
#include "support/wait.hpp"

namespace fs = std::filesystem;

namespace {

struct Folders {
  quarrow_test::TempDir scratch{"quarrow-instance"};
  fs::path root = scratch.path();
  std::map<std::string, std::optional<std::string>> env{{"HOME", (root / "home").string()},
                                                        {"QUARROW_DATA_DIR", (root / "data").string()},
                                                        {"XDG_DATA_HOME", (root / "xdg").string()}};
  Folders() {
    for (const char* dir : {"home", "xdg", "project"}) fs::create_directories(root / dir);
  }
  quarrow_test::ChildRun run(const std::string& program, std::vector<std::string> args) const {
    args.insert(args.begin(), quarrow_test::built_program(program));
    return quarrow_test::run_child(args, env, root.string(), (root / "project").string());
  }
};

}  // namespace

TEST(SingleInstance, SecondStartShowsTheFirstAndExitsZero) {
  Folders f;
  quarrow_test::HeadlessQuarrow first(f.root);
  ASSERT_TRUE(first.started()) << "quarrow did not start";

  auto second = f.run("quarrow", {"--headless"});
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(second.out, "Quarrow is already running on " + (f.root / "data").string() +
                            "; it was asked to show its window.\n");
  // A headless program has no window: it answers with a fresh one-time address.
  std::string again = first.next_address();
  EXPECT_EQ(again.substr(0, again.find("?key=")), first.url().substr(0, first.url().find("?key=")));
  EXPECT_NE(again, first.url());
  EXPECT_TRUE(first.running());
  EXPECT_EQ(first.terminate(std::chrono::seconds(5)), 0);
}

TEST(SingleInstance, InvokeBesideTheProgramRunsStoreCommandsButWritesNoStateFile) {
  Folders f;
  std::string settings_text;
  {
    quarrow_test::HeadlessQuarrow program(f.root);
    ASSERT_TRUE(program.started()) << "quarrow did not start";
    // The address comes first; the core, which writes the first settings, right after.
    ASSERT_TRUE(quarrow_test::wait_until([&] { return fs::exists(f.root / "data" / "shell-address"); }));
    settings_text = quarrow_test::read_file((f.root / "data" / "settings.json").string());

    auto settings = f.run("quarrow-invoke", {"get_settings", "{}"});
    ASSERT_EQ(settings.exit_code, 0) << settings.err;
    auto refused = f.run("quarrow-invoke", {"update_settings", "{\"settings\":" + settings.out + "}"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.err.find("Quarrow is running on this data folder; use its window or stop it first."),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(quarrow_test::read_file((f.root / "data" / "settings.json").string()), settings_text);
    // The terminal store is shared safely: its commands still run.
    auto stored = f.run("quarrow-invoke", {"load_terminal_state", "{}"});
    EXPECT_EQ(stored.exit_code, 0) << stored.err;
    EXPECT_EQ(program.terminate(std::chrono::seconds(5)), 0);
  }
  // Once the program is gone, the same call goes through.
  auto settings = f.run("quarrow-invoke", {"get_settings", "{}"});
  auto saved = f.run("quarrow-invoke", {"update_settings", "{\"settings\":" + settings.out + "}"});
  EXPECT_EQ(saved.exit_code, 0) << saved.err;
}
