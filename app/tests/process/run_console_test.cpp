/*
 * Drives the run console's start, stop, get and mark-exit calls with real shell commands, then
 * checks the launch-profile rules on a table and on a temporary folder. A console test starts a
 * run in a temporary workspace, lets the run's events gather in a recording sink, and flattens
 * them into short lines whose order can be compared. Output and the end of a run arrive from the
 * run's own threads, so the tests wait for an event or a process before they act, and join the
 * session's workers before claiming that nothing more was sent. The registry finds a run by its
 * workspace id, so a second start under the same id replaces the first.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "console_test_support.hpp"
#include "process/run_console.hpp"
#include "support/temp_dir.hpp"

using namespace quarrow::process;
using quarrow::test::wait_until;
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// A temporary folder that stands as the project root. `dir` must stay declared before `root`,
// because members are initialised in that order and `root` reads its path.
struct Workspace {
  quarrow_test::TempDir dir{"quarrow-ws"};
  fs::path root = dir.path();
  // The stream is a temporary, so the text is flushed and the file closed before the call returns,
  // and a run started next sees it. An existing file is replaced, not appended to.
  void file(const std::string& name, const std::string& text = "") { std::ofstream(root / name) << text; }
  WorkspaceTargetSources sources() const {
    WorkspaceTargetSources s;
    // Success with an empty optional means "no such row", which is not an error. That leaves
    // project_root as the only source here that names a folder.
    s.load_workspace = [](const std::string&) -> quarrow::Expected<std::optional<WorkspaceRow>> {
      return std::optional<WorkspaceRow>{};
    };
    s.find_connection = [](const std::string&) -> quarrow::Expected<std::optional<SshConnectionConfig>> {
      return std::optional<SshConnectionConfig>{};
    };
    // The path is captured by value, so the returned sources hold no reference to this object.
    s.project_root = [r = root.string()]() -> quarrow::Expected<std::string> { return r; };
    return s;
  }
};

// The events of the run console as "<event> <short form>" lines.
std::vector<std::string> story(const quarrow::RecordingEventSink& sink) {
  std::vector<std::string> out;
  for (const auto& e : sink.events()) {
    const Json p = Json::parse(e.payload_json);
    if (e.event == "runtime-log:line-appended") {
      // The data keeps its own line ending, so a marker reads "line [quarrow Run] __EXIT__:2\n"
      // with the newline included.
      out.push_back("line " + p["data"].get<std::string>());
    } else {
      std::string s = e.event + " " + p["status"].get<std::string>();
      // Null fields are left out: a start gives "runtime-log:status-changed running", a failure
      // "runtime-log:session-exited failed 2 Process exited with code 2.". Both keys must be
      // present even when null, since a const Json may not be indexed by a missing key.
      if (!p["exitCode"].is_null()) s += " " + std::to_string(p["exitCode"].get<int>());
      if (!p["error"].is_null()) s += " " + p["error"].get<std::string>();
      out.push_back(s);
    }
  }
  return out;
}

// Waits until the run's readers and watcher have ended on their own, so
// nothing more can be sent.
void end_of_threads(RunConsoleRegistry& registry, const std::string& workspace) {
  // The pointer is copied under the lock and joined after the guard is gone. Joining inside the
  // block would hang on any worker that needs the registry to finish, and the copy keeps the
  // session alive meanwhile.
  std::shared_ptr<RunConsoleSession> session;
  {
    auto guard = registry.lock();
    ASSERT_TRUE(guard.ok());
    session = (*guard)->at(workspace);
  }
  session->workers.join();
}

std::size_t count_exits(const quarrow::RecordingEventSink& sink) {
  return sink.events_named("runtime-log:session-exited").size();
}

// gtest builds a new fixture for each test, so every test begins with an empty sink and registry.
class RunConsole : public ::testing::Test {
 protected:
  // Set again before each test because the environment belongs to the whole process, and Errors
  // leaves SHELL naming a shell that does not exist.
  void SetUp() override { ::setenv("SHELL", "/bin/sh", 1); }
  std::shared_ptr<quarrow::RecordingEventSink> sink = std::make_shared<quarrow::RecordingEventSink>();
  std::shared_ptr<RunConsoleRegistry> registry = std::make_shared<RunConsoleRegistry>();
  Workspace ws;
};

}  // namespace

TEST_F(RunConsole, ADevScriptThatFailsReportsOutputMarkerAndStatusInOrder) {
  ws.file("package.json", R"({"scripts":{"dev":"echo ready; exit 2"}})");
  auto started = runtime_log_start(sink, registry, ws.sources(), "ws-1", std::nullopt, std::nullopt);
  ASSERT_TRUE(started.ok()) << started.error();
  EXPECT_EQ(started->status, RuntimeLogStatus::Running);
  EXPECT_EQ(started->commandPreview, "npm run dev");
  EXPECT_EQ(started->profileId, "node-dev");
  EXPECT_EQ(started->detectedStack, "node");
  ASSERT_TRUE(wait_until([&] { return count_exits(*sink) == 1; }));

  const auto events = story(*sink);
  // Four is the least possible: the running status, the marker and the two closing events. How
  // many pieces the output comes in is not fixed, so it is not counted.
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events.front(), "runtime-log:status-changed running");
  std::string output;
  // Zero can mean "not found" because the search begins at index 1, after the running status.
  std::size_t marker = 0;
  for (std::size_t i = 1; i < events.size(); ++i) {
    if (events[i] == "line [quarrow Run] __EXIT__:2\n") {
      marker = i;
      break;
    }
    output += events[i];
  }
  ASSERT_NE(marker, 0u) << ::testing::PrintToString(events);
  EXPECT_NE(output.find("ready"), std::string::npos) << "the output comes before the marker";
  EXPECT_EQ(std::vector<std::string>(events.begin() + marker + 1, events.end()),
            (std::vector<std::string>{"runtime-log:status-changed failed 2 Process exited with code 2.",
                                      "runtime-log:session-exited failed 2 Process exited with code 2."}));

  auto got = runtime_log_get_session(*registry, "ws-1");
  ASSERT_TRUE(got.ok() && *got);
  // rfind with position 0 is a starts-with test. The expected text stops at startedAtMs, whose
  // value differs on each run.
  EXPECT_EQ(
      serialize_runtime_log_session(**got).rfind(
          R"({"workspaceId":"ws-1","terminalId":"runtime-console","status":"failed","commandPreview":"npm run dev","profileId":"node-dev","detectedStack":"node","startedAtMs":)",
          0),
      0u);
  const auto before = sink->events().size();
  auto stopped_late = runtime_log_stop(sink, registry, "ws-1");
  ASSERT_TRUE(stopped_late.ok());
  EXPECT_EQ(stopped_late->status, RuntimeLogStatus::Failed) << "an ended run is returned unchanged";
  // Marking rewrites a session that has already ended: code 0 turns Failed into Stopped and clears
  // the old error, and code 3 then sets a new one.
  auto marked = runtime_log_mark_exit(*registry, "ws-1", 0);
  EXPECT_EQ(marked->status, RuntimeLogStatus::Stopped);
  EXPECT_EQ(marked->error, std::nullopt);
  marked = runtime_log_mark_exit(*registry, "ws-1", 3);
  EXPECT_EQ(marked->error, "Process exited with code 3.");
  EXPECT_EQ(sink->events().size(), before) << "stop of an ended run and mark exit send nothing";
}

TEST_F(RunConsole, StopEndsTheWholeGroupOnce) {
  ws.file("main.py");
  // The unknown profile id does no harm, since the override supplies the command. Its outer blanks
  // are trimmed, as the preview shows. `echo $$` prints the shell's pid, which the test uses as
  // the group id, so the shell has to lead its own process group.
  auto started = runtime_log_start(sink, registry, ws.sources(), "ws", "no-such-profile",
                                   "  echo $$; sleep 30 & sleep 30 ");
  ASSERT_TRUE(started.ok()) << started.error();
  EXPECT_EQ(started->commandPreview, "echo $$; sleep 30 & sleep 30");
  EXPECT_EQ(started->profileId, "python-main") << "an override still records the first detected profile";
  ASSERT_TRUE(wait_until([&] { return sink->events_named("runtime-log:line-appended").size() >= 1; }));
  // stoi stops at the newline after the number. The first output event must hold the whole pid.
  const int pgid =
      std::stoi(Json::parse(sink->events_named("runtime-log:line-appended")[0].payload_json)["data"]
                    .get<std::string>());
  auto stopped = runtime_log_stop(sink, registry, "ws");
  ASSERT_TRUE(stopped.ok()) << stopped.error();
  EXPECT_EQ(stopped->status, RuntimeLogStatus::Stopped);
  // The shell convention for death by a signal: 128 + 15 for SIGTERM gives the 143 seen in the
  // events below.
  EXPECT_EQ(stopped->exitCode, 128 + SIGTERM);
  EXPECT_EQ(stopped->error, std::nullopt);
  // Joined before counting, so that a second exit report from a slower thread would be caught.
  end_of_threads(*registry, "ws");
  EXPECT_EQ(count_exits(*sink), 1u);
  EXPECT_TRUE(wait_until([&] { return !quarrow::test::group_alive(pgid); }))
      << "the background sleep went with the group";
  const auto events = story(*sink);
  // Only the last four events are compared, because the output before the stop may arrive in a
  // varying number of pieces.
  EXPECT_EQ(std::vector<std::string>(events.end() - 4, events.end()),
            (std::vector<std::string>{
                "runtime-log:status-changed stopping", "line [quarrow Run] __EXIT__:143\n",
                "runtime-log:status-changed stopped 143", "runtime-log:session-exited stopped 143"}));
}

TEST_F(RunConsole, NoOutputFollowsTheMarkerOfAStop) {
  // Whether a late read slips in behind the marker is a matter of timing, so one pass would prove
  // little. Each round has its own sink but reuses the registry and the workspace id.
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    auto events = std::make_shared<quarrow::RecordingEventSink>();
    // A child in a session of its own that init adopts, and output that never pauses.
    const std::string escaped = quarrow::test::marked_sleep(run);
    // setsid gives the child its own process group as well, so a signal sent only to the run's
    // group would miss it. The endless loop keeps the readers busy at the moment of the stop.
    auto started = runtime_log_start(events, registry, ws.sources(), "ws", std::nullopt,
                                     "(setsid " + escaped + " &); while :; do echo tick; done");
    ASSERT_TRUE(started.ok()) << started.error();
    // Both waits are needed: a stop sent earlier could find no escaped child to end, or no output
    // under way.
    ASSERT_TRUE(wait_until([&] { return quarrow::test::process_running(escaped); }));
    ASSERT_TRUE(wait_until([&] { return !events->events_named("runtime-log:line-appended").empty(); }));
    auto stopped = runtime_log_stop(events, registry, "ws");
    ASSERT_TRUE(stopped.ok()) << stopped.error();
    EXPECT_EQ(stopped->status, RuntimeLogStatus::Stopped);
    end_of_threads(*registry, "ws");
    const auto told = story(*events);
    const auto marker = std::find_if(told.begin(), told.end(), [](const std::string& e) {
      return e.rfind("line [quarrow Run] __EXIT__:", 0) == 0;
    });
    ASSERT_NE(marker, told.end());
    EXPECT_EQ(std::vector<std::string>(marker + 1, told.end()),
              (std::vector<std::string>{"runtime-log:status-changed stopped 143",
                                        "runtime-log:session-exited stopped 143"}));
    EXPECT_TRUE(wait_until([&] { return !quarrow::test::process_running(escaped); }))
        << "the stop ended the whole tree";
  }
}

// A background job of the run's command, as in `(sleep 1; echo late; sleep N) &`:
// however the run ends, nothing of its tree stays, and no output comes after
// the marker.
TEST_F(RunConsole, ABackgroundJobEndsWithTheRun) {
  // The values 0, 1 and 2 also serve as the argument of marked_sleep below.
  enum class End { ByItself, Stop, ReplacingStart };
  struct Case {
    const char* name;
    End end;
  } cases[] = {
      {"the command ends by itself", End::ByItself},
      {"a stop", End::Stop},
      {"a replacing start", End::ReplacingStart},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto events = std::make_shared<quarrow::RecordingEventSink>();
    const std::string job = quarrow::test::marked_sleep(static_cast<int>(c.end));
    const fs::path go = ws.root / "go";
    // The file must be absent when the job starts, or "late" could be written while the command
    // still runs. The job looks for it by relative name and so depends on the run working in the
    // workspace folder.
    fs::remove(go);
    // Left alone, the job would write "late" once the test says so (after the
    // command ended) and sleep on in the run's group.
    const std::string command =
        c.end == End::ByItself
            ? "echo $$; (while [ ! -e go ]; do sleep 0.05; done; echo late; exec " + job + ") &"
            : "echo $$; (sleep 1; echo late; exec " + job + ") & sleep 30";
    auto started = runtime_log_start(events, registry, ws.sources(), "ws", std::nullopt, command);
    ASSERT_TRUE(started.ok()) << started.error();
    ASSERT_TRUE(wait_until([&] { return !events->events_named("runtime-log:line-appended").empty(); }));
    const int pgid =
        std::stoi(Json::parse(events->events_named("runtime-log:line-appended")[0].payload_json)["data"]
                      .get<std::string>());
    // Its destructor also runs when an ASSERT returns early, so a failed case leaves no sleeping
    // processes behind. The negative pid addresses the whole group.
    struct GroupCleanup {
      int pgid;
      ~GroupCleanup() {
        if (quarrow::test::group_alive(pgid)) ::kill(-pgid, SIGKILL);
      }
    } cleanup{pgid};

    switch (c.end) {
      case End::ByItself:
        // The end must be reported before `go` appears. A job that outlived the command would then
        // write "late" after the marker and be noticed.
        ASSERT_TRUE(wait_until([&] { return count_exits(*events) == 1; }));
        std::ofstream(go) << "";
        break;
      case End::Stop: {
        // The job starts its sleep only after echoing "late", so this wait puts that output ahead
        // of the stop, which the last check of the loop relies on.
        ASSERT_TRUE(wait_until([&] { return quarrow::test::process_running(job); }));
        auto stopped = runtime_log_stop(events, registry, "ws");
        ASSERT_TRUE(stopped.ok()) << stopped.error();
        EXPECT_EQ(stopped->status, RuntimeLogStatus::Stopped);
        break;
      }
      case End::ReplacingStart: {
        ASSERT_TRUE(wait_until([&] { return quarrow::test::process_running(job); }));
        // The new run reports to the fixture's sink, so `events` holds the replaced run's events
        // alone.
        auto next = runtime_log_start(sink, registry, ws.sources(), "ws", std::nullopt, "true");
        ASSERT_TRUE(next.ok()) << next.error();
        break;
      }
    }
    EXPECT_TRUE(wait_until([&] { return !quarrow::test::group_alive(pgid); }))
        << "a member of the run's group is left";
    EXPECT_TRUE(wait_until([&] { return !quarrow::test::process_running(job); }));
    // A failed EXPECT does not leave the function. This ends the test at the first failing case,
    // before the join, and the cleanup still runs.
    if (::testing::Test::HasFailure()) return;
    end_of_threads(*registry, "ws");

    const auto told = story(*events);
    const auto marker = std::find_if(told.begin(), told.end(), [](const std::string& e) {
      return e.rfind("line [quarrow Run] __EXIT__:", 0) == 0;
    });
    std::string output;
    // substr(5) drops the "line " prefix, so text split over two events is joined again. Without a
    // marker the loop takes in all the events.
    for (auto it = told.begin(); it != marker; ++it)
      if (it->rfind("line ", 0) == 0) output += it->substr(5);
    // By now the registry holds the replacing run, so the join above waited for that run's
    // workers.
    if (c.end == End::ReplacingStart) {
      EXPECT_EQ(marker, told.end()) << "a replaced run reports no end";
      EXPECT_NE(output.find("late"), std::string::npos);
      continue;
    }
    ASSERT_NE(marker, told.end()) << ::testing::PrintToString(told);
    // The three are the marker itself and the two closing events.
    EXPECT_EQ(told.end() - marker, 3) << "only the two closing events follow the marker";
    if (c.end == End::ByItself) {
      // The shell puts the job in the background and ends at once, hence code 0.
      EXPECT_EQ(*marker, "line [quarrow Run] __EXIT__:0\n");
      EXPECT_EQ(output.find("late"), std::string::npos) << "the job went with the command";
    } else {
      EXPECT_NE(output.find("late"), std::string::npos) << "output before the stop is kept";
    }
  }
}

TEST_F(RunConsole, ARestartNeverLetsTheOldRunTouchTheNewOne) {
  auto first = runtime_log_start(sink, registry, ws.sources(), "ws", std::nullopt, "sleep 30");
  ASSERT_TRUE(first.ok()) << first.error();
  // The shell's printf turns the octal escapes into bytes: 342 202 is E2 82, and 254 is AC,
  // together the three UTF-8 bytes of the euro sign. The pause between them makes the character
  // likely to arrive in two reads, so the decoder has to hold back the unfinished part.
  auto second = runtime_log_start(sink, registry, ws.sources(), "ws", std::nullopt,
                                  "printf '\\342\\202'; sleep 0.3; printf '\\254second-done'");
  ASSERT_TRUE(second.ok()) << second.error();
  ASSERT_TRUE(wait_until([&] { return count_exits(*sink) >= 1; }));
  // The replaced run's threads were joined when it was replaced.
  end_of_threads(*registry, "ws");
  EXPECT_EQ(count_exits(*sink), 1u) << "the replaced run reports no end";
  auto got = runtime_log_get_session(*registry, "ws");
  ASSERT_TRUE(got.ok() && *got);
  EXPECT_EQ((*got)->commandPreview, "printf '\\342\\202'; sleep 0.3; printf '\\254second-done'");
  EXPECT_EQ((*got)->status, RuntimeLogStatus::Stopped);
  EXPECT_EQ((*got)->exitCode, 0);
  // This workspace has no files, so no profile is detected for the override to record.
  EXPECT_EQ((*got)->profileId, std::nullopt);
  std::string output;
  for (const auto& e : sink->events_named("runtime-log:line-appended")) {
    output += Json::parse(e.payload_json)["data"].get<std::string>();
  }
  EXPECT_NE(output.find("\xE2\x82\xAC"
                        "second-done"),
            std::string::npos)
      << "a split character arrives whole";
}

TEST_F(RunConsole, Errors) {
  // An override of blanks counts as none, and the empty workspace offers no profile to fall back
  // on.
  EXPECT_EQ(runtime_log_start(sink, registry, ws.sources(), "ws", std::nullopt, "   ").error(),
            "No runnable runtime profile detected for this workspace.");
  EXPECT_EQ(runtime_log_stop(sink, registry, "never").error(), "Runtime session not found.");
  EXPECT_EQ(runtime_log_mark_exit(*registry, "never", 1).error(), "Runtime session not found.");
  // An unknown workspace is an error for stop and mark exit, but for get it is a success holding
  // nothing.
  auto none = runtime_log_get_session(*registry, "never");
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(*none, std::nullopt);
  ::setenv("SHELL", "/nonexistent/shell", 1);
  // A shell that cannot be started is reported through the return value. The empty sink below
  // shows that not even a running status was sent.
  auto bad = runtime_log_start(sink, registry, ws.sources(), "ws", std::nullopt, "true");
  EXPECT_EQ(bad.error(), "Failed to start runtime command: No such file or directory (os error 2)");
  EXPECT_TRUE(sink->events().empty());
}

// The order of the profiles is part of the result, since a start without a chosen profile or
// command takes the first, as the node-dev run above does.
TEST(LaunchProfiles, Rules) {
  using P = RuntimeLaunchProfile;
  // `entries` are the names found in the folder and `scripts` those of package.json. In the first
  // case mvnw selects the wrapper, pnpm-lock.yaml selects pnpm, and the build script yields no
  // profile. Scripts without a package.json entry yield none either, as the last case shows.
  struct Case {
    const char* name;
    std::set<std::string> entries, scripts;
    std::vector<P> want;
  } cases[] = {
      {"maven wrapper, node with pnpm",
       {"pom.xml", "mvnw", "package.json", "pnpm-lock.yaml"},
       {"dev", "start", "build"},
       {{"java-maven", "./mvnw spring-boot:run", "java"},
        {"node-dev", "pnpm run dev", "node"},
        {"node-start", "pnpm run start", "node"}}},
      {"gradle without wrapper", {"build.gradle.kts"}, {}, {{"java-gradle", "gradle bootRun", "java"}}},
      {"gradle wrapper", {"build.gradle", "gradlew"}, {}, {{"java-gradle", "./gradlew bootRun", "java"}}},
      {"no dev or start script", {"package.json"}, {"build", "test"}, {}},
      {"bun before yarn",
       {"package.json", "bun.lockb", "yarn.lock"},
       {"dev"},
       {{"node-dev", "bun run dev", "node"}}},
      {"text bun lock falls through",
       {"package.json", "bun.lock", "yarn.lock"},
       {"start"},
       {{"node-start", "yarn start", "node"}}},
      {"npm by default", {"package.json"}, {"dev"}, {{"node-dev", "npm run dev", "node"}}},
      {"letter case counts", {"Pom.xml"}, {}, {}},
      {"manage.py first",
       {"manage.py", "main.py"},
       {},
       {{"python-main", "python3 manage.py runserver", "python"}}},
      {"app.py", {"app.py"}, {}, {{"python-main", "python3 app.py", "python"}}},
      {"remote go", {"go.mod"}, {}, {{"go-run", "go run ./cmd/server", "go"}}},
      {"empty", {}, {"dev"}, {}},
  };
  // With nullopt as the first argument, go.mod gives the fixed ./cmd/server. The checks on a real
  // folder below give a command that depends on its cmd folders.
  for (const auto& c : cases)
    EXPECT_EQ(build_launch_profiles(std::nullopt, c.entries, c.scripts), c.want) << c.name;

  Workspace ws;
  ws.file("go.mod");
  ws.file("package.json", R"({"scripts":{"start":"x"}})");
  auto local = detect_launch_profiles(LocalTarget{ws.root.string()});
  ASSERT_TRUE(local.ok());
  // Without a cmd folder the Go command falls back to the root package, and node comes before go.
  EXPECT_EQ(*local, (std::vector<P>{{"node-start", "npm run start", "node"}, {"go-run", "go run .", "go"}}));
  fs::create_directories(ws.root / "cmd/main");
  fs::create_directories(ws.root / "cmd/api");
  // A package.json that does not parse only loses its node profile. Detection still succeeds and
  // keeps the Go one, which now names cmd/api although cmd/main exists too.
  ws.file("package.json", "not json");
  local = detect_launch_profiles(LocalTarget{ws.root.string()});
  EXPECT_EQ(*local, (std::vector<P>{{"go-run", "go run ./cmd/api", "go"}}));
  EXPECT_EQ(serialize_runtime_launch_profiles(*local),
            R"([{"id":"go-run","defaultCommand":"go run ./cmd/api","detectedStack":"go"}])");
  // A folder that does not exist gives an empty list, not an error.
  EXPECT_TRUE(detect_launch_profiles(LocalTarget{"/nonexistent-quarrow"})->empty());
}
