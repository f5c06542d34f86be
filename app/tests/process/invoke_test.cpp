// The process commands end to end through the command harness.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <set>

#include "console_test_support.hpp"
#include "peers/invoke_session.hpp"
#include "process/child_process.hpp"
#include "ssh_fixture.hpp"
#include "support/loopback_port.hpp"
#include "support/programs.hpp"
#include "support/time_bound.hpp"

using namespace quarrow::process;
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// quarrow-invoke with a plain login shell, in the project folder of its harness.
struct Harness {
  Harness() { invoke.env()["SHELL"] = "/bin/sh"; }
  quarrow_test::ChildRun run(const std::vector<std::string>& args) const { return invoke.run(args); }
  std::filesystem::path project() const { return invoke.project_dir(); }
  quarrow_test::QuarrowInvoke invoke;
};

// Reads output of one JSON value per line. `parse` throws on anything else, a blank line included,
// so stray text in the output fails the calling test. Empty text gives an empty list.
std::vector<Json> json_lines(const std::string& text) {
  std::vector<Json> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(Json::parse(line));
  return out;
}

class Invoke : public ::testing::Test {};

}  // namespace

// Boils the event stream down to four milestones and compares them as one list, so a missing,
// repeated or misplaced one fails.
TEST_F(Invoke, FailingDevScriptStreamsReadyMarkerFailureAndExitInOrder) {
  Harness h;
  std::ofstream(h.project() / "package.json") << R"({"scripts":{"dev":"echo ready; exit 2"}})";
  quarrow_test::peers::InvokeSession session(h.invoke.env(), h.project());
  // The answer comes back while the script is still going or has just begun, hence "running" even
  // for a script that is bound to fail.
  const Json answer = session.call("runtime_log_start", {{"workspaceId", "ws-1"}});
  EXPECT_EQ(answer["result"]["status"], "running") << "the command answers with the started session";
  ASSERT_TRUE(session.wait_event(
      "runtime-log:session-exited", [](const Json&) { return true; }, std::chrono::seconds(120)))
      << session.errors();
  session.close();
  const auto lines = session.lines();
  std::vector<std::string> story;
  for (const auto& l : lines) {
    // Answers to calls share the stream with events and have no "event" key.
    if (!l.contains("event")) continue;
    const auto& p = l["payload"];
    const std::string event = l["event"];
    if (event == "runtime-log:line-appended") {
      const std::string data = p["data"];
      // One appended piece can hold several lines, so it is split before the exact comparison with
      // "ready".
      std::istringstream in(data);
      for (std::string line; std::getline(in, line);) {
        if (line == "ready") story.push_back("ready");  // the script's own line, not npm's echo of it
      }
      // The whole piece is kept, not just the marker. The expected "[quarrow Run] __EXIT__:2\n"
      // therefore also requires that the marker arrives as a piece of its own.
      if (data.find("[quarrow Run] __EXIT__:") != std::string::npos) story.push_back(data);
    } else if (event == "runtime-log:status-changed" && p["status"] == "failed") {
      // Only a failed status is recorded; other status changes are left out of the story, and
      // "error" is read only here.
      story.push_back("failed: " + p["error"].get<std::string>());
    } else if (event == "runtime-log:session-exited") {
      story.push_back("exited " + std::to_string(p["exitCode"].get<int>()));
    }
  }
  EXPECT_EQ(story, (std::vector<std::string>{"ready", "[quarrow Run] __EXIT__:2\n",
                                             "failed: Process exited with code 2.", "exited 2"}))
      << Json(lines).dump();
}

// The program ends through its destructors: a run still going does not keep it
// waiting, and its threads are stopped, not left behind.
TEST_F(Invoke, EndsPromptlyWhileARunIsStillGoing) {
  Harness h;
  const auto start = std::chrono::steady_clock::now();
  // The shell prints its own process id, and `exec` lets the sleep take over that same id. The
  // number in the output therefore still names the running process after the shell is gone.
  auto out = h.run({"--events", "runtime_log_start",
                    R"({"workspaceId":"ws-1","commandOverride":"echo $$; exec sleep 30"})"});
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(out.exit_code, 0) << out.err;
  EXPECT_LT(took, quarrow_test::half_of(std::chrono::seconds(30)))
      << "the program waited for the run's sleep";
  const auto lines = json_lines(out.out);
  ASSERT_FALSE(lines.empty());
  // The command's answer follows the events on standard output, so it is the last line.
  EXPECT_EQ(lines.back()["status"], "running");
  // The run ends with the program; should it not, the test ends it.
  for (const auto& l : lines) {
    if (!l.contains("event") || l["event"] != "runtime-log:line-appended") continue;
    const std::string data = l["payload"]["data"];
    // `atoi` gives 0 for text that does not start with a number. Values of 1 and below must not
    // get through: `kill(-1)` would signal every process the user may signal, and 0 would mean the
    // test's own group.
    if (const int pgid = std::atoi(data.c_str()); pgid > 1) {
      EXPECT_TRUE(quarrow_test::wait_until([&] { return !quarrow::test::group_alive(pgid); }))
          << "the run outlived the program";
      ::kill(-pgid, SIGKILL);
    }
  }
}

// Sets up three folders with the program's prefix in a private TMPDIR, runs the program once, and
// compares what remains. That single run has to clear the abandoned folder and its own.
TEST_F(Invoke, PrivateFoldersGoAtExitAndThoseOfKilledRunsAtTheNextStart) {
  Harness h;
  quarrow_test::TempDir tmp("quarrow-tmpdir");
  h.invoke.env()["TMPDIR"] = tmp.path();
  // Makes a folder as a run would leave it. Without an owner there is no `.owner` file, and so
  // nothing marks the folder as a run's.
  auto folder = [&](const std::string& name, const std::optional<std::string>& owner) {
    const std::string dir = tmp.file(name);
    ::mkdir(dir.c_str(), 0700);
    if (owner) quarrow_test::write_file(dir + "/.owner", *owner);
    return dir;
  };
  const std::string left = folder("quarrow-Gone01", "999999\n");  // its run was killed: nobody holds the lock
  const std::string in_use = folder("quarrow-Live01", "1\n");
  const std::string not_ours = folder("quarrow-Other1", std::nullopt);
  // The lock belongs to this open file and lasts until `lock` closes it at the end of the test,
  // which spans the program's run. Close-on-exec keeps the child from inheriting the descriptor
  // and sharing the lock.
  quarrow::UniqueFd lock(::open((in_use + "/.owner").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::flock(lock.get(), LOCK_EX), 0);

  // A password login makes the run's own folder for its askpass script; the port is closed.
  const quarrow_test::ClosedLoopbackPort closed;
  const Json connection = {{"id", "c1"},           {"name", ""},
                           {"host", "127.0.0.1"},  {"port", closed.port()},
                           {"username", "nobody"}, {"authMode", "password"},
                           {"password", "secret"}, {"createdAt", ""},
                           {"updatedAt", ""}};
  auto out = h.run({"test_ssh_connection", Json{{"connection", connection}}.dump()});
  // An unreachable host is an answer, not a failure of the command: the exit code stays 0 and the
  // record says `reachable: false`.
  ASSERT_EQ(out.exit_code, 0) << out.err;
  EXPECT_EQ(Json::parse(out.out)["reachable"], false) << out.out;
  std::set<std::string> remaining;
  for (const auto& e : fs::directory_iterator(tmp.path())) remaining.insert(e.path().string());
  // A directory is listed in no fixed order, hence the set. Equality also rules out any extra
  // folder left by the run itself.
  EXPECT_EQ(remaining, (std::set<std::string>{in_use, not_ours}))
      << "the run's own folder went at its exit, the killed run's at its start";
}

TEST_F(Invoke, TestSshConnectionReachesTheLoopbackServer) {
  quarrow::test::SshServer server;
  if (!server.skip_reason.empty()) GTEST_SKIP() << server.skip_reason;
  Harness h;
  // The fish account as root: no slow profile files, and a login shell that is not POSIX.
  const std::string account = server.root ? quarrow::test::kFishAccount.name : server.user;
  const Json connection = {{"id", "c1"},
                           {"name", ""},
                           {"host", "127.0.0.1"},
                           {"port", server.port},
                           {"username", account},
                           {"authMode", "identityFile"},
                           {"identityFile", server.user_key},
                           {"createdAt", ""},
                           {"updatedAt", ""}};
  auto out = h.run({"test_ssh_connection", Json{{"connection", connection}}.dump()});
  ASSERT_EQ(out.exit_code, 0) << out.err;
  const Json result = Json::parse(out.out);
  EXPECT_EQ(result["reachable"], true) << out.out;
  EXPECT_EQ(result["authOk"], true);
  EXPECT_EQ(result["pythonOk"], true);
  EXPECT_EQ(result["platform"], "Linux");
  EXPECT_EQ(result["errors"], Json::array());
  // The parsed object sorts its keys and so cannot show the order they were written in; the raw
  // text can. The first 44 bytes end just after the "t" of the third value, which pins the order
  // reachable, authOk, pythonOk.
  EXPECT_EQ(out.out.substr(0, 44), R"({"reachable":true,"authOk":true,"pythonOk":t)");

  // ssh would take a host that begins with "-" as an option. Such a host is turned down with exit
  // code 1 and a message on standard error, unlike the unreachable host above, which still gives a
  // record. No server is needed for this part.
  auto refused = h.run({"test_ssh_connection", Json{{"connection",
                                                     {{"id", "c2"},
                                                      {"name", ""},
                                                      {"host", "-oProxyCommand=x"},
                                                      {"port", 0},
                                                      {"username", "u"},
                                                      {"authMode", "agent"},
                                                      {"createdAt", ""},
                                                      {"updatedAt", ""}}}}
                                                   .dump()});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.err.find("SSH host must not begin with \"-\""), std::string::npos) << refused.err;
}
