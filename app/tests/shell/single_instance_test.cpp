// One program per data folder, with the real programs: a second start shows
// the first and leaves, and quarrow-invoke beside a running program hands its
// commands to it.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "shell/headless_quarrow.hpp"
#include "shell/loopback_client.hpp"
#include "support/programs.hpp"
#include "support/scoped_env.hpp"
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

// The key of an address printed at `url`, and its path and query.
static std::string target_of(const std::string& url) {
  return url.substr(url.find('/', url.find("://") + 3));
}

TEST(SingleInstance, SecondStartPrintsTheRunningOnesNewAddressInItsOwnTerminal) {
  Folders f;
  quarrow_test::HeadlessQuarrow first(f.root);
  ASSERT_TRUE(first.started()) << "quarrow did not start";

  auto second = f.run("quarrow", {"--headless"});
  EXPECT_EQ(second.exit_code, 0) << second.err;
  const std::string head = "Quarrow is already running on " + (f.root / "data").string() +
                           "; a new address for its page:\nQuarrow listening on ";
  ASSERT_EQ(second.out.substr(0, head.size()), head) << second.out;
  const std::string rest = second.out.substr(head.size());
  const std::string again = rest.substr(0, rest.find('\n'));
  EXPECT_EQ(rest.substr(again.size()),
            "\nThe key in this address works once: the first browser that opens it keeps the access.\n"
            "Stop it with Ctrl+C where it runs, or with kill " +
                std::to_string(first.pid()) + ".\n");
  // The same origin with a fresh key, which lets a browser in once.
  EXPECT_EQ(again.substr(0, again.find("?key=")), first.url().substr(0, first.url().find("?key=")));
  EXPECT_NE(again, first.url());
  {
    quarrow_test::loopback::net::io_context ioc;
    EXPECT_NE(quarrow_test::loopback::open_launched_page(ioc, first.host(), again), nullptr);
  }
  EXPECT_EQ(quarrow_test::loopback::http_get(first.host(), target_of(again)).status, 403u);
  // The answer's channel is gone with the second start.
  for (const auto& entry : fs::directory_iterator(f.root / "data"))
    EXPECT_EQ(entry.path().filename().string().rfind("show-request-", 0), std::string::npos) << entry.path();
  EXPECT_TRUE(first.running());
  EXPECT_EQ(first.terminate(std::chrono::seconds(5)), 0);
}

// --browser where no browser can open the page (xdg-open finds none) prints
// the address with its key, which works, instead of leaving the user locked out.
TEST(SingleInstance, BrowserModeWithoutABrowserPrintsAnAddressThatWorks) {
  Folders f;
  fs::create_directories(f.root / "bin");
  quarrow_test::write_file(
      (f.root / "bin" / "xdg-open").string(),
      "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
  fs::permissions(f.root / "bin" / "xdg-open", fs::perms::owner_all);
  quarrow_test::ScopedEnv path("PATH", (f.root / "bin").string() + ":" + std::getenv("PATH"));

  quarrow_test::HeadlessQuarrow quarrow(f.root, {"--browser"});
  ASSERT_TRUE(quarrow.started()) << "quarrow did not start";
  EXPECT_EQ(quarrow.url().find("key="), std::string::npos) << quarrow.url();
  const std::string keyed = quarrow.next_address();
  ASSERT_NE(keyed.find("?key="), std::string::npos) << keyed;
  quarrow_test::loopback::net::io_context ioc;
  EXPECT_NE(quarrow_test::loopback::open_launched_page(ioc, quarrow.host(), keyed), nullptr);
  EXPECT_EQ(quarrow.terminate(std::chrono::seconds(5)), 0);
}

// quarrow-invoke beside the running program hands its command to it: the
// program makes the change, so the page's next read has it and the program's
// next save keeps it.
TEST(SingleInstance, InvokeBesideTheProgramRunsItsCommandThroughTheProgram) {
  Folders f;
  quarrow_test::HeadlessQuarrow program(f.root);
  ASSERT_TRUE(program.started()) << "quarrow did not start";
  // The address comes first; the core, which writes the first settings, right after.
  ASSERT_TRUE(quarrow_test::wait_until([&] { return fs::exists(f.root / "data" / "settings.json"); }));

  auto settings = f.run("quarrow-invoke", {"get_settings", "{}"});
  ASSERT_EQ(settings.exit_code, 0) << settings.err;
  auto changed = nlohmann::json::parse(settings.out);
  changed["maxTurnsPerAgent"] = 7;
  auto saved = f.run("quarrow-invoke", {"update_settings", nlohmann::json{{"settings", changed}}.dump()});
  EXPECT_EQ(saved.exit_code, 0) << saved.err;
  auto again = f.run("quarrow-invoke", {"get_settings", "{}"});
  EXPECT_EQ(nlohmann::json::parse(again.out)["maxTurnsPerAgent"], 7);
  EXPECT_NE(
      quarrow_test::read_file((f.root / "data" / "settings.json").string()).find("\"maxTurnsPerAgent\": 7"),
      std::string::npos);
  // A command that is none is the program's refusal, as a local one's would be.
  auto unknown = f.run("quarrow-invoke", {"no_such_command", "{}"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_NE(unknown.err.find("no_such_command"), std::string::npos) << unknown.err;
  EXPECT_EQ(program.terminate(std::chrono::seconds(5)), 0);
}

// A first program that holds the folder and answers nothing (stopped here, as
// one stuck in a dead mount would be): the second start says so and how to
// end it, instead of sending the user to it.
TEST(SingleInstance, SecondStartTellsOfAFirstThatDoesNotAnswer) {
  Folders f;
  quarrow_test::HeadlessQuarrow first(f.root);
  ASSERT_TRUE(first.started()) << "quarrow did not start";
  ASSERT_EQ(::kill(first.pid(), SIGSTOP), 0);
  auto second = f.run("quarrow", {"--headless"});
  ASSERT_EQ(::kill(first.pid(), SIGCONT), 0);
  EXPECT_EQ(second.exit_code, 1) << second.err;
  const std::string pid = std::to_string(first.pid());
  EXPECT_EQ(second.out, "Quarrow is already running on " + (f.root / "data").string() + " as process " + pid +
                            ", which did not answer within 5 s: it may be stuck. End it with kill " + pid +
                            " (kill -9 " + pid + " if it stays), then start again.\n");
  EXPECT_EQ(first.terminate(std::chrono::seconds(5)), 0);
}
