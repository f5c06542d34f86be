// Quarrow's own window on a private X server: its first size fits the
// monitor's work area, so on a small screen its right edge (the close and
// send buttons) stays on screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/programs.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb.hpp"

namespace fs = std::filesystem;

TEST(NativeWindow, FirstSizeFitsTheScreen) {
  const std::string xvfb_path = quarrow_test::program_on_path("Xvfb");
  const std::string xdotool_path = quarrow_test::program_on_path("xdotool");
  if (xvfb_path.empty() || xdotool_path.empty())
    GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/setup installs them)";
  if (!fs::exists(quarrow_test::bin_dir() + "/quarrow-window.so"))
    GTEST_SKIP() << "built without the window (WebKitGTK)";

  // The configured first size is 1480x860.
  struct Case {
    const char* screen;
    const char* expected;
  } cases[] = {{"1440x900x24", "1440x860"}, {"1920x1080x24", "1480x860"}, {"1280x700x24", "1280x700"}};
  for (const auto& c : cases) {
    quarrow_test::Xvfb xvfb(xvfb_path, c.screen);
    ASSERT_TRUE(xvfb.ok()) << xvfb.error();
    quarrow_test::TempDir root("quarrow-window");
    for (const char* dir : {"home", "xdg", "data"}) fs::create_directories(root.file(dir));
    quarrow_test::BackgroundChild quarrow({quarrow_test::built_program("quarrow")},
                                          {{"HOME", root.file("home")},
                                           {"XDG_DATA_HOME", root.file("xdg")},
                                           {"QUARROW_DATA_DIR", root.file("data")},
                                           {"DISPLAY", xvfb.display()},
                                           {"WAYLAND_DISPLAY", std::nullopt},
                                           {"GDK_BACKEND", "x11"}});
    ASSERT_TRUE(quarrow.started());

    // xdotool waits for the window; the time limit ends that wait should none come.
    const auto xdotool = [&](std::vector<std::string> args) {
      args.insert(args.begin(), {quarrow_test::program_on_path("timeout"), "60", xdotool_path});
      return quarrow_test::run_child(args, {{"DISPLAY", xvfb.display()}}, root.path());
    };
    const auto found = xdotool({"search", "--sync", "--onlyvisible", "--name", "^Quarrow$"});
    ASSERT_EQ(found.exit_code, 0) << c.screen << ": no window: " << found.err;
    const std::string window = found.out.substr(0, found.out.find('\n'));
    const auto geometry = xdotool({"getwindowgeometry", window});
    std::smatch m;
    ASSERT_TRUE(std::regex_search(geometry.out, m, std::regex("Geometry: (\\d+x\\d+)"))) << geometry.out;
    EXPECT_EQ(m[1].str(), c.expected) << c.screen;
  }
}
