// The launch key of `quarrow --browser` against another local process: the key
// never stands in a command line, so a process that reads every process list
// has nothing to redeem; the browser gets it from a private file that goes
// once it was used.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

#include "shell/headless_quarrow.hpp"
#include "shell/loopback_client.hpp"
#include "support/programs.hpp"
#include "support/scoped_env.hpp"
#include "support/wait.hpp"

namespace fs = std::filesystem;
using namespace quarrow_test::loopback;

namespace {

// Every command line of the machine, as any local user may read them.
std::vector<std::string> all_command_lines() {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string line = quarrow_test::read_file("/proc/" + name + "/cmdline");
    for (auto& c : line)
      if (c == '\0') c = ' ';
    out.push_back(line);
  }
  return out;
}

}  // namespace

TEST(LaunchSecret, BrowserModeKeepsTheKeyOutOfEveryCommandLineAndARacerLoses) {
  quarrow_test::TempDir scratch("quarrow-launch");
  fs::path root = scratch.path();
  fs::create_directories(root / "bin");
  // Stands in for the browser's opener: keeps what it was given and stays in
  // the process list a while, the way a browser starting up does.
  quarrow_test::write_file(
      (root / "bin" / "xdg-open").string(),
      "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$RECORD.args\"\ncat \"$1\" > \"$RECORD.page\"\n"
      "touch \"$RECORD.done\"\nexec sleep 1\n");
  fs::permissions(root / "bin" / "xdg-open", fs::perms::owner_all);
  const std::string record = (root / "opened").string();
  quarrow_test::ScopedEnv path("PATH", (root / "bin").string() + ":" + std::getenv("PATH"));
  quarrow_test::ScopedEnv rec("RECORD", record);

  quarrow_test::HeadlessQuarrow quarrow(root, {"--browser"});
  ASSERT_TRUE(quarrow.started()) << "quarrow did not start";
  EXPECT_EQ(quarrow.url().find("key="), std::string::npos) << quarrow.url();  // no key on the terminal either
  ASSERT_TRUE(quarrow_test::wait_until([&] { return fs::exists(record + ".done"); }));

  // The opener got a path in the private data folder, and the key stands only in that file.
  std::string opened = quarrow_test::read_file(record + ".args");
  ASSERT_FALSE(opened.empty());
  fs::path launch = opened.substr(0, opened.find('\n'));
  EXPECT_EQ(launch.parent_path(), root / "data");
  EXPECT_EQ(quarrow_test::file_mode((root / "data").string()), 0700u);
  EXPECT_EQ(quarrow_test::file_mode(launch.string()), 0600u);
  std::smatch m;
  std::string page = quarrow_test::read_file(record + ".page");
  ASSERT_TRUE(std::regex_search(page, m, std::regex("\\?key=([0-9a-f]{64})"))) << page;
  const std::string key = m[1];

  // The racer reads every command line while the browser starts, and tries what it finds.
  std::set<std::string> tokens{std::string(64, '0')};
  const std::regex hex_token("[0-9a-f]{64}");
  for (const auto& line : all_command_lines()) {
    EXPECT_EQ(line.find(key), std::string::npos) << line;
    for (std::sregex_iterator it(line.begin(), line.end(), hex_token), end; it != end; ++it)
      tokens.insert(it->str());
  }
  for (const auto& token : tokens) EXPECT_EQ(http_get(quarrow.host(), "/?key=" + token).status, 403u);

  // The browser, holding the file, gets in; then the file is gone and the key spent.
  net::io_context ioc;
  EXPECT_NE(open_launched_page(ioc, quarrow.host(), "?key=" + key), nullptr);
  EXPECT_TRUE(quarrow_test::wait_until([&] { return !fs::exists(launch); }));
  EXPECT_EQ(http_get(quarrow.host(), "/?key=" + key).status, 403u);
  EXPECT_EQ(quarrow.terminate(std::chrono::seconds(5)), 0);
}

// A page's credential comes from the data folder's secret, kept as privately as the launch key:
// a page open across a restart reconnects by itself, once with what it held, and
// `quarrow --end-page-access` ends that for every page, the running program's too.
TEST(LaunchSecret, APagesCredentialOutlivesARestartOnceUntilAccessIsEnded) {
  quarrow_test::TempDir scratch("quarrow-kept-secret");
  const fs::path root = scratch.path();
  json welcome;
  std::string host;
  {
    quarrow_test::HeadlessQuarrow first(root);
    ASSERT_TRUE(first.started());
    host = first.host();
    net::io_context ioc;
    ASSERT_NE(open_launched_page(ioc, host, first.url(), &welcome), nullptr) << welcome.dump();
    EXPECT_EQ(quarrow_test::file_mode((root / "data" / "shell-secret").string()), 0600u);
    ASSERT_EQ(first.terminate(std::chrono::seconds(10)), 0);
  }
  quarrow_test::HeadlessQuarrow second(root);
  ASSERT_TRUE(second.started());
  ASSERT_EQ(second.host(), host) << "the origin moved, so no page could reconnect";
  const std::string id = welcome["welcome"]["credential"]["id"],
                    key = welcome["welcome"]["credential"]["key"];
  net::io_context ioc;
  auto attempt = [&](const std::string& k, const std::string& i) {
    auto ws = open_ws(ioc, host, {{"Origin", "http://" + host}});
    return ws ? prove(*ws, k, i) : json();
  };
  json renewed = attempt(key, id);
  ASSERT_TRUE(renewed.contains("welcome")) << renewed.dump();
  EXPECT_TRUE(attempt(key, id).contains("refused")) << "the held credential works once";

  auto held = open_ws(ioc, host, {{"Origin", "http://" + host}});
  ASSERT_NE(held, nullptr);
  json next = prove(*held, renewed["welcome"]["credential"]["key"], renewed["welcome"]["credential"]["id"]);
  ASSERT_TRUE(next.contains("welcome"));
  quarrow_test::ChildRun ended =
      quarrow_test::run_child({quarrow_test::built_program("quarrow"), "--end-page-access", "--headless"},
                              {{"HOME", (root / "home").string()},
                               {"QUARROW_DATA_DIR", (root / "data").string()},
                               {"XDG_DATA_HOME", (root / "xdg").string()}},
                              scratch.path());
  EXPECT_EQ(ended.exit_code, 0) << ended.err;
  // The open page's socket ends, and nothing it holds opens another one.
  EXPECT_TRUE(drain(*held, std::size_t{1} << 20, quarrow_test::kVerdictWait).ended);
  // The program cannot prove itself to what the page held, so the page would not even prove itself.
  EXPECT_TRUE(attempt(next["welcome"]["credential"]["key"], next["welcome"]["credential"]["id"])
                  .contains("impostor"));
  std::smatch m;
  ASSERT_TRUE(std::regex_search(ended.out, m, std::regex("http://[0-9.:]+/\\?key=[0-9a-f]{64}")))
      << ended.out;
  EXPECT_NE(open_launched_page(ioc, host, m[0]), nullptr) << "a new address is the way back in";
}
