// What a remote run leaves on the host when it is stopped here: nothing, not
// a background child, one in a session of its own, a double-forked one nor one
// that ignores TERM; and what an earlier life left is ended at the next
// connection. The loopback host is this machine, so its processes are seen.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "console_test_support.hpp"
#include "process/host_runs.hpp"
#include "process/pty_session.hpp"
#include "process/remote_environment.hpp"
#include "process/run_console.hpp"
#include "process/ssh_test.hpp"
#include "process/workspace_target.hpp"
#include "ssh_fixture.hpp"

using namespace quarrow::process;
using quarrow::test::marked_sleep;
using quarrow::test::process_running;
using quarrow::test::SshServer;

namespace {

class HostRuns : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<SshServer>(); }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override {
    if (!server_->skip_reason.empty()) GTEST_SKIP() << server_->skip_reason;
    work_ = server_->dir / "work";
    std::filesystem::create_directories(work_);
  }

  WorkspaceTargetSources sources() const {
    return quarrow::test::remote_workspace(work_.string(), server_->key_login(server_->user));
  }

  // A script that leaves every kind of child a program may leave, then waits;
  // the sleeps it starts, by their command lines.
  std::vector<std::string> write_children(int base) const {
    std::vector<std::string> sleeps;
    for (int i = 0; i < 5; ++i) sleeps.push_back(marked_sleep(base + i));
    std::ofstream(work_ / "children.sh") << sleeps[0] << " &\n"
                                         << "setsid " << sleeps[1] << " &\n"
                                         << "(" << sleeps[2] << " &)\n"
                                         << "sh -c 'trap \"\" TERM; exec " << sleeps[3] << "' &\n"
                                         << "exec " << sleeps[4] << "\n";
    return sleeps;
  }

  static bool all_running(const std::vector<std::string>& sleeps) {
    for (const auto& s : sleeps)
      if (!process_running(s)) return false;
    return true;
  }
  static std::string left(const std::vector<std::string>& sleeps) {
    std::string out;
    for (const auto& s : sleeps)
      if (process_running(s)) out += s + "; ";
    return out;
  }

  static std::unique_ptr<SshServer> server_;
  std::filesystem::path work_;
};
std::unique_ptr<SshServer> HostRuns::server_;

}  // namespace

TEST_F(HostRuns, AStoppedRunLeavesNothingOnTheHost) {
  struct Door {
    const char* name;
    std::function<void(std::function<void()> started_all)> run;
  };
  const auto src = sources();
  const WorkspaceTarget target = RemoteTarget{work_.string(), server_->key_login(server_->user)};
  std::vector<std::string> sleeps;
  const Door doors[] = {
      // A CLI turn, a round, a listing: a call whose stop ends its ssh.
      {"a cancelled call",
       [&](std::function<void()> started_all) {
         std::stop_source stop;
         auto call = std::async(std::launch::async, [&] {
           return run_on_workspace_target(
               target, "sh", {"children.sh"},
               RunBounds(Deadline{std::chrono::minutes(10)}, OutputCap{1 << 20}, stop.get_token()));
         });
         started_all();
         stop.request_stop();
         EXPECT_FALSE(call.get().ok());
       }},
      {"a stopped run console",
       [&](std::function<void()> started_all) {
         auto sink = std::make_shared<quarrow::RecordingEventSink>();
         auto registry = std::make_shared<RunConsoleRegistry>();
         ASSERT_TRUE(
             runtime_log_start(sink, registry, src, "remote-ws", std::nullopt, "sh children.sh").ok());
         started_all();
         ASSERT_TRUE(runtime_log_stop(sink, registry, "remote-ws").ok());
       }},
      {"a closed terminal",
       [&](std::function<void()> started_all) {
         auto sink = std::make_shared<quarrow::RecordingEventSink>();
         PtySessionRegistry ptys;
         ASSERT_TRUE(ensure_pty_session(sink, ptys, src, {"rt", "remote-ws", std::nullopt, 80, 24}).ok());
         ASSERT_TRUE(write_pty_input(ptys, {"rt", "sh children.sh\n"}).ok());
         started_all();
         ASSERT_TRUE(close_pty_session(ptys, "rt").ok());
       }},
  };
  int base = 0;
  for (const auto& door : doors) {
    SCOPED_TRACE(door.name);
    sleeps = write_children(base += 10);
    door.run(
        [&] { ASSERT_TRUE(quarrow::test::wait_until([&] { return all_running(sleeps); })) << left(sleeps); });
    EXPECT_TRUE(quarrow::test::wait_until([&] {
      for (const auto& s : sleeps)
        if (process_running(s)) return false;
      return true;
    })) << "left on the host: "
        << left(sleeps);
  }
}

// A run whose wrapper went (a killed host-side wrapper, a connection the host
// never saw close) is ended by this installation's next connection once the
// life that started it has ended here; a run of a life still going (another
// Quarrow process of this installation) or of another installation is not.
TEST_F(HostRuns, TheNextConnectionEndsWhatAnEarlierLifeLeft) {
  const auto runs = server_->dir / "home" / ".quarrow" / "runs";
  std::filesystem::create_directories(runs);
  struct Left {
    std::string mark;
    std::string sleep;
    bool ended;
  } lefts[] = {
      {host_runs_owner() + ".1-1-00000000.7", marked_sleep(90), true},
      {host_run_life() + ".7", marked_sleep(91), false},
      {"another0installation.1-1-00000000.7", marked_sleep(92), false},
  };
  std::vector<ProcessHandlePtr> started;
  for (const auto& l : lefts) {
    LaunchSpec spec;
    spec.program = "sh";
    spec.args = {"-c", "trap '' TERM; exec " + l.sleep};
    spec.env["QUARROW_HOST_RUN"] = l.mark;
    spec.new_session = true;
    auto child = spawn_child(spec);
    ASSERT_TRUE(child.ok()) << child.error();
    started.push_back(child->process);
    std::ofstream(runs / l.mark) << "999999 " << child->process->pid() << "\n";
  }
  for (const auto& l : lefts)
    ASSERT_TRUE(quarrow::test::wait_until([&] { return process_running(l.sleep); }));

  forget_remote_environments();
  auto probe = test_ssh_connection_within(server_->key_login(server_->user), 120000);
  ASSERT_TRUE(probe.ok()) << probe.error();
  for (const auto& l : lefts) {
    SCOPED_TRACE(l.mark);
    if (l.ended) {
      EXPECT_TRUE(quarrow::test::wait_until([&] { return !process_running(l.sleep); }));
      EXPECT_FALSE(std::filesystem::exists(runs / l.mark));
    } else {
      EXPECT_TRUE(process_running(l.sleep));
    }
  }
  for (auto& p : started) {
    p->kill_tree();
    (void)p->wait();
  }
}
