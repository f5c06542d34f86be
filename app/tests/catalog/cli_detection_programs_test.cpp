// Detection as the two programs run it: quarrow-invoke detects at its start
// (the versions of unchanged CLIs come from the cache), the program only once
// its address is up.

#include <poll.h>
#include <signal.h>

#include <gtest/gtest.h>

#include "catalog/cli_detection.hpp"
#include "peers/peer_support.hpp"
#include "support/programs.hpp"
#include "support/time_bound.hpp"
#include "support/wait.hpp"

namespace {

using namespace quarrow_test::peers;
using quarrow_test::QuarrowInvoke;
using quarrow_test::read_file;

// Stand-ins on PATH that log their arguments and run the real CLIs.
std::string wrap_clis(const std::string& dir) {
  // The folder has to exist before the scripts are written. Its path goes into the scripts within
  // single quotes, so it must not contain one itself.
  std::filesystem::create_directories(dir);
  for (Cli cli : {Cli::codex, Cli::claude, Cli::gemini}) {
    const std::string path = dir + "/" + cli_name(cli);
    // The log line is appended, since several CLIs may run at once and share the file. With exec
    // the real CLI takes the place of the shell, so its output and exit code reach the caller
    // unchanged, and "$@" keeps arguments with spaces whole.
    quarrow_test::write_file(path, "#!/bin/sh\necho \"" + std::string(cli_name(cli)) + " $*\" >> '" + dir +
                                       "/runs.log'\nexec '" + peers_bin_dir() + "/" + cli_name(cli) +
                                       "' \"$@\"\n");
    ::chmod(path.c_str(), 0755);
  }
  return dir + "/runs.log";
}

// A test's fatal assertions cannot be used in a function that returns a value, so a failed call is
// recorded and the function goes on. Output that is not JSON gives a discarded value instead of an
// exception, and the caller's comparisons then fail.
Json call_ok(const QuarrowInvoke& invoke, const std::string& name, const std::string& args) {
  auto run = invoke.call(name, args);
  EXPECT_EQ(run.exit_code, 0) << name << ": " << run.err;
  return Json::parse(run.out, nullptr, false);
}

TEST(DetectionThroughQuarrowInvoke, TheRealClisWithACodexServer) {
  for (Cli cli : {Cli::codex, Cli::claude, Cli::gemini})
    if (!cli_program(cli)) FAIL() << missing_cli_text(cli);
  OfflineHome home(1, OfflineOptions{.clis_on_path = false});
  QuarrowInvoke invoke;
  const std::string log = wrap_clis(invoke.root() + "/bin");
  for (const auto& [name, value] : home.env()) invoke.env()[name] = value;
  const char* path = std::getenv("PATH");
  // Set after the loop so that no PATH among the home's variables can replace it. The wrappers
  // come first, otherwise detection would start the real CLIs directly and the log would miss the
  // runs.
  invoke.env()["PATH"] = invoke.root() + "/bin:" + (path ? path : "/usr/bin:/bin");

  // Codex itself writes the server entry, before the first call below reads it. This run must
  // bypass the wrappers: a logged "mcp add" line would pass the filter at the end and count as a
  // version run.
  auto added = qp::run_to_completion(
      home.command(Cli::codex, {"mcp", "add", "docs", "--", "npx", "-y", "docs-mcp"}),
      {quarrow::process::Deadline{Millis(120000)}, quarrow::process::OutputCap{std::size_t{256} << 20}});
  ASSERT_TRUE(added.ok() && added->exit_code == 0) << added->stderr_bytes;

  const Json engines = call_ok(invoke, "detect_engines", "{}");
  ASSERT_EQ(engines.size(), 3u) << engines.dump();
  for (std::size_t i = 0; i < 3; ++i) {
    // The cast relies on the engines being listed in the order of the Cli values: Codex, Claude,
    // Gemini.
    const Cli cli = static_cast<Cli>(i);
    EXPECT_EQ(engines[i]["engineType"], cli_name(cli));
    EXPECT_EQ(engines[i]["installed"], true);
    EXPECT_EQ(engines[i]["version"], pinned_version_line(cli));
    EXPECT_EQ(engines[i]["error"], nullptr);
  }

  const Json global = call_ok(invoke, "list_global_mcp_servers", "{}");
  // argsCount is 2 because "npx" is the command and "-y" and "docs-mcp" are its arguments.
  EXPECT_NE(
      std::find(global.begin(), global.end(),
                Json::parse(R"({"name":"docs","enabled":true,"transport":null,"command":"npx","url":null,)"
                            R"("argsCount":2,"source":"brisgel_config"})")),
      global.end())
      << global.dump();
  const Json runtime = call_ok(invoke, "list_codex_mcp_runtime_servers", "{}");
  ASSERT_TRUE(runtime.is_object()) << runtime.dump();
  EXPECT_EQ(runtime["data"][0]["name"], "docs");

  const Json state = call_ok(invoke, "load_app_state", R"({"refreshRuntime": true})");
  ASSERT_EQ(state["agents"][0]["id"], "codex");
  EXPECT_EQ(
      state["agents"][0]["runtime"]["resources"]["mcp"]["items"],
      Json::parse(R"([{"name":"docs","enabled":true,"version":null,"source":"config.toml","detail":null}])"));

  // Changed last, since the calls above need the Codex folder that holds the added server. A
  // changed variable takes effect with the next call, as each call starts the program anew.
  invoke.env()["CODEX_HOME"] = "/x";
  EXPECT_EQ(call_ok(invoke, "get_codex_config_path", "{}"), "/x/config.toml");

  // Five starts, each detecting (at once); only the first asked for versions.
  std::vector<std::string> versions;
  // Runs of "mcp list" serve the listings and are left out. The rest is sorted because the three
  // version runs happen at once and may log in any order.
  std::istringstream lines(read_file(log));
  for (std::string line; std::getline(lines, line);)
    if (line.find("mcp list") == std::string::npos) versions.push_back(line);
  std::sort(versions.begin(), versions.end());
  EXPECT_EQ(versions, (std::vector<std::string>{"claude --version", "codex -V", "gemini --version"}));
}

// `quarrow --headless` with a Codex that takes long to answer.
TEST(DetectionInTheProgram, TheAddressComesFirstAndAStopEndsTheRun) {
  quarrow_test::TempDir root("quarrow-headless-cli");
  for (const char* dir : {"home", "data", "share", "bin"})
    std::filesystem::create_directories(root.file(dir));
  const std::string started = root.file("codex-started");
  // The shell writes its own process id and then becomes sleep through exec, which keeps the id.
  // The number in the file thus names the long-running process itself.
  quarrow_test::write_file(root.file("bin/codex"), "#!/bin/sh\necho $$ > '" + started + "'\nexec sleep 60\n");
  ::chmod(root.file("bin/codex").c_str(), 0755);

  qp::LaunchSpec spec;
  spec.program = quarrow_test::built_program("quarrow");
  spec.args = {"--headless"};
  spec.env = {{"HOME", root.file("home")},
              {"QUARROW_DATA_DIR", root.file("data")},
              {"XDG_DATA_HOME", root.file("share")},
              {"PATH", root.file("bin") + ":/usr/bin:/bin"}};
  spec.stderr_mode = qp::Stdio::Null;
  auto child = qp::spawn_child(spec);
  ASSERT_TRUE(child.ok()) << child.error();

  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The address line may arrive in pieces, so output is collected up to the first newline. Polling
  // in steps of 100 ms lets the loop look at its deadline while the program is silent, and a read
  // of zero or less means the output has ended or failed.
  while (out.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{child->stdout_fd.get(), POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[512];
    const ssize_t n = ::read(child->stdout_fd.get(), buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  // An address of its own in 127.0.0.0/8.
  EXPECT_NE(out.find("Quarrow listening on http://127."), std::string::npos) << out;
  // Detection runs once the address is up, not before.
  ASSERT_TRUE(
      quarrow_test::wait_until([&] { return !read_file(started).empty(); }, std::chrono::seconds(30)));
  const pid_t version_run = std::atoi(read_file(started).c_str());
  // An id of 0 would make the kill below address the test's own process group, which exists, so
  // the final wait could not succeed.
  ASSERT_GT(version_run, 0);

  // Quitting stops the version run instead of waiting for it until its limit.
  child->process->signal_group(SIGTERM);
  // Half the version limit tells the two outcomes apart: a program that waited for the run to
  // reach its limit would still be alive at this point.
  auto ended = child->process->wait_for(quarrow_test::half_of(quarrow::catalog::kVersionRunLimit));
  ASSERT_TRUE(ended.ok());
  EXPECT_FALSE(ended->timed_out);
  // Signal 0 delivers nothing and merely reports whether the process exists. An ended process
  // keeps its id until it is reaped, so the check is repeated for a while.
  EXPECT_TRUE(quarrow_test::wait_until([&] { return ::kill(version_run, 0) != 0; }));
}

}  // namespace
