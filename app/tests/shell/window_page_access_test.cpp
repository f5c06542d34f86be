// Quarrow's own window when every page's access ends: its page loses its access
// with the others, and the window alone is handed a way back in, so it does not
// sit on "not connected" with nothing to load.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "shell/page_access.hpp"
#include "support/programs.hpp"
#include "support/python.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "support/xvfb.hpp"

namespace fs = std::filesystem;

namespace {

// What the window's page keeps in its origin's storage, read from the web view's own files
// (WebKit keeps each origin's local storage as SQLite, values in UTF-16).
constexpr const char* kReadStorage = R"(
import glob, json, sqlite3, sys
for name in glob.glob(sys.argv[1] + '/*.localstorage'):
    try:
        db = sqlite3.connect('file:' + name + '?mode=ro', uri=True)
        row = db.execute("select value from ItemTable where key = 'quarrow.pageCredential'").fetchone()
    except sqlite3.Error:
        continue
    if row:
        kept = json.loads(bytes(row[0]).decode('utf-16-le'))
        print(kept['id'], kept['key'])
)";

struct Kept {
  std::string id;
  std::string key;
};

std::optional<Kept> window_credential(const quarrow_test::TempDir& root) {
  const auto read = quarrow_test::run_child(
      {quarrow_test::python3(), "-c", kReadStorage, root.file("xdg/quarrow/webview/data/localstorage")}, {},
      root.path());
  const auto space = read.out.find(' ');
  if (read.exit_code != 0 || space == std::string::npos) return std::nullopt;
  return Kept{read.out.substr(0, space), read.out.substr(space + 1, read.out.find('\n') - space - 1)};
}

std::string data_secret(const quarrow_test::TempDir& root) {
  std::string text = quarrow_test::read_file(root.file("data/shell-secret"));
  return text.substr(0, text.find('\n'));
}

// The page holds a credential Quarrow made from this secret: it proved itself with it.
bool holds_one_of(const std::optional<Kept>& kept, const std::string& secret) {
  return kept && quarrow::shell::hmac_hex(secret, "quarrow-credential\n" + kept->id) == kept->key;
}

}  // namespace

TEST(NativeWindow, EndingPageAccessLetsTheWindowsPageInAgainAndNoOneElse) {
  const std::string xvfb_path = quarrow_test::program_on_path("Xvfb");
  if (xvfb_path.empty()) GTEST_SKIP() << "Xvfb is needed (scripts/setup installs it)";
  if (!fs::exists(quarrow_test::bin_dir() + "/quarrow-window.so"))
    GTEST_SKIP() << "built without the window (WebKitGTK)";
  quarrow_test::Xvfb xvfb(xvfb_path);
  ASSERT_TRUE(xvfb.ok()) << xvfb.error();
  quarrow_test::TempDir root("quarrow-window-access");
  for (const char* dir : {"home", "xdg", "data"}) fs::create_directories(root.file(dir));
  const std::map<std::string, std::optional<std::string>> env{{"HOME", root.file("home")},
                                                              {"XDG_DATA_HOME", root.file("xdg")},
                                                              {"QUARROW_DATA_DIR", root.file("data")},
                                                              {"DISPLAY", xvfb.display()},
                                                              {"WAYLAND_DISPLAY", std::nullopt},
                                                              {"GDK_BACKEND", "x11"}};
  quarrow_test::BackgroundChild quarrow({quarrow_test::built_program("quarrow")}, env);
  ASSERT_TRUE(quarrow.started());
  ASSERT_TRUE(quarrow_test::wait_until([&] { return fs::exists(root.file("data/shell-secret")); }));
  const std::string before = data_secret(root);
  ASSERT_TRUE(quarrow_test::wait_until([&] { return holds_one_of(window_credential(root), before); }))
      << "the window's page never proved itself";

  // The command line's way; the settings' button runs the same step in the program.
  const auto ended = quarrow_test::run_child({quarrow_test::built_program("quarrow"), "--end-page-access"},
                                             env, root.path());
  ASSERT_EQ(ended.exit_code, 0) << ended.out << ended.err;
  // The window's address is handed to the window only, never printed.
  EXPECT_EQ((ended.out + ended.err).find("key="), std::string::npos) << ended.out << ended.err;
  const std::string after = data_secret(root);
  ASSERT_NE(after, before);
  EXPECT_TRUE(quarrow_test::wait_until([&] { return holds_one_of(window_credential(root), after); }))
      << "the window's page was left without access";
}
