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
  Reply in = http_get(quarrow.host(), "/?key=" + key);
  EXPECT_EQ(in.status, 303u);
  EXPECT_NE(in.headers["Set-Cookie"].find("; Path=/__quarrow/;"), std::string::npos);
  EXPECT_TRUE(quarrow_test::wait_until([&] { return !fs::exists(launch); }));
  EXPECT_EQ(http_get(quarrow.host(), "/?key=" + key).status, 403u);
  EXPECT_EQ(quarrow.terminate(std::chrono::seconds(5)), 0);
}

// The cookie a page holds is the data folder's: kept as privately as the launch key, it lets a page
// open across a restart reconnect by itself; a one-time address is needed only for a new browser.
TEST(LaunchSecret, ThePagesCookieOutlivesARestart) {
  quarrow_test::TempDir scratch("quarrow-kept-secret");
  const fs::path root = scratch.path();
  std::string cookie;
  std::string host;
  {
    quarrow_test::HeadlessQuarrow first(root);
    ASSERT_TRUE(first.started());
    host = first.host();
    const Reply redeemed = http_get(host, first.url().substr(first.url().find('/', 7)));
    ASSERT_EQ(redeemed.status, 303u);
    const std::string set = redeemed.headers.at("Set-Cookie");
    cookie = set.substr(0, set.find(';'));
    const std::string kept = quarrow_test::read_file((root / "data" / "shell-secret").string());
    EXPECT_EQ(kept, cookie.substr(cookie.find('=') + 1) + "\n");
    EXPECT_EQ(quarrow_test::file_mode((root / "data" / "shell-secret").string()), 0600u);
    ASSERT_EQ(first.terminate(std::chrono::seconds(10)), 0);
  }
  quarrow_test::HeadlessQuarrow second(root);
  ASSERT_TRUE(second.started());
  ASSERT_EQ(second.host(), host) << "the origin moved, so no page could reconnect";
  net::io_context ioc;
  EXPECT_NE(open_ws(ioc, host, {{"Origin", "http://" + host}, {"Cookie", cookie}}), nullptr);
  EXPECT_EQ(open_ws(ioc, host, {{"Origin", "http://" + host}, {"Cookie", cookie + "0"}}), nullptr);
}
