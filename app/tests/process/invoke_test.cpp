// The process commands end to end through the command harness.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "process/child_process.hpp"
#include "ssh_fixture.hpp"

using namespace quarrow::process;
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

const std::string kInvoke = std::string(QUARROW_BIN_DIR) + "/quarrow-invoke";

struct Harness {
  fs::path dir;
  Harness() {
    char tmpl[] = "/tmp/quarrow-invoke-XXXXXX";
    dir = ::mkdtemp(tmpl);
    fs::create_directories(dir / "data");
    fs::create_directories(dir / "project");
  }
  ~Harness() { fs::remove_all(dir); }
  CapturedOutput invoke(const std::vector<std::string>& args) const {
    LaunchSpec spec;
    spec.program = kInvoke;
    spec.args = args;
    spec.cwd = (dir / "project").string();
    spec.env["QUARROW_DATA_DIR"] = (dir / "data").string();
    spec.env["SHELL"] = "/bin/sh";
    auto out = run_to_completion(spec, std::chrono::seconds(60));
    EXPECT_TRUE(out.ok()) << out.error();
    return out.ok() ? *out : CapturedOutput{};
  }
};

std::vector<Json> json_lines(const std::string& text) {
  std::vector<Json> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(Json::parse(line));
  return out;
}

class Invoke : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(kInvoke.c_str(), X_OK) != 0) GTEST_SKIP() << "quarrow-invoke is not built";
  }
};

}  // namespace

TEST_F(Invoke, FailingDevScriptStreamsReadyMarkerFailureAndExitInOrder) {
  Harness h;
  std::ofstream(h.dir / "project" / "package.json") << R"({"scripts":{"dev":"echo ready; exit 2"}})";
  auto out = h.invoke({"--events", "--wait-ms", "10000", "runtime_log_start", R"({"workspaceId":"ws-1"})"});
  ASSERT_EQ(out.exit_code, 0) << out.stderr_bytes;
  const auto lines = json_lines(out.stdout_bytes);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back()["status"], "running") << "the command answers with the started session";
  std::vector<std::string> story;
  for (const auto& l : lines) {
    if (!l.contains("event")) continue;
    const auto& p = l["payload"];
    const std::string event = l["event"];
    if (event == "runtime-log:line-appended") {
      const std::string data = p["data"];
      std::istringstream in(data);
      for (std::string line; std::getline(in, line);) {
        if (line == "ready") story.push_back("ready");  // the script's own line, not npm's echo of it
      }
      if (data.find("[quarrow Run] __EXIT__:") != std::string::npos) story.push_back(data);
    } else if (event == "runtime-log:status-changed" && p["status"] == "failed") {
      story.push_back("failed: " + p["error"].get<std::string>());
    } else if (event == "runtime-log:session-exited") {
      story.push_back("exited " + std::to_string(p["exitCode"].get<int>()));
    }
  }
  EXPECT_EQ(story, (std::vector<std::string>{"ready", "[quarrow Run] __EXIT__:2\n",
                                             "failed: Process exited with code 2.", "exited 2"}))
      << out.stdout_bytes;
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
  auto out = h.invoke({"test_ssh_connection", Json{{"connection", connection}}.dump()});
  ASSERT_EQ(out.exit_code, 0) << out.stderr_bytes;
  const Json result = Json::parse(out.stdout_bytes);
  EXPECT_EQ(result["reachable"], true) << out.stdout_bytes;
  EXPECT_EQ(result["authOk"], true);
  EXPECT_EQ(result["pythonOk"], true);
  EXPECT_EQ(result["platform"], "Linux");
  EXPECT_EQ(result["errors"], Json::array());
  EXPECT_EQ(out.stdout_bytes.substr(0, 44), R"({"reachable":true,"authOk":true,"pythonOk":t)");

  auto refused = h.invoke({"test_ssh_connection", Json{{"connection",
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
  EXPECT_NE(refused.stderr_bytes.find("SSH host must not begin with \"-\""), std::string::npos)
      << refused.stderr_bytes;
}
