/*
 * Drives remote programs, the connection test, terminals and run consoles through a real sshd on
 * loopback and checks what a caller gets back. The server is started once per suite and shared by
 * its tests, so whatever a test changes in its files, such as known_hosts, has to be put back for
 * the next. The "remote" host is this same machine, which lets the tests look for remote processes
 * in /proc and see whether a stop or cancel reached them. Runs under the fish and tcsh accounts,
 * and the password login, take place only as root.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <future>

#include "console_test_support.hpp"
#include "process/pty_session.hpp"
#include "process/remote_environment.hpp"
#include "process/run_console.hpp"
#include "process/ssh_test.hpp"
#include "process/target_cancel.hpp"
#include "process/workspace_target.hpp"
#include "ssh_fixture.hpp"
#include "support/loopback_port.hpp"
#include "support/time_bound.hpp"

using quarrow_test::half_of;
using namespace quarrow::process;
using quarrow::test::SshServer;

namespace {

// Keeps one server for a whole suite, because making keys and starting sshd for each test would be
// slow. RemoteLoginShell inherits the same static pointer, but gtest treats it as a suite of its
// own and calls the set-up and tear-down for it again.
class SshServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<SshServer>(); }
  // Destroys the server here rather than at program exit: its destructor stops sshd and gives PATH
  // its old value back.
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override {
    // A skip raised in SetUp also keeps the test body from running, so the tests need not check
    // whether the server is there.
    if (!server_->skip_reason.empty()) GTEST_SKIP() << server_->skip_reason;
  }
  static std::unique_ptr<SshServer> server_;
};
std::unique_ptr<SshServer> SshServerTest::server_;

struct Account {
  std::string name;
  std::string shell;
};

// The first entry is the account running the tests, with its shell taken from the passwd database.
// The other two exist only when the fixture could create them, which it does as root.
std::vector<Account> accounts(const SshServer& s) {
  std::vector<Account> out = {{s.user, getpwnam(s.user.c_str())->pw_shell}};
  if (s.root) {
    out.push_back({quarrow::test::kFishAccount.name, quarrow::test::kFishAccount.shell});
    out.push_back({quarrow::test::kTcshAccount.name, quarrow::test::kTcshAccount.shell});
  }
  return out;
}

}  // namespace

TEST_F(SshServerTest, KeyLoginRunsRemoteScriptsWhateverTheLoginShell) {
  if (!server_->root) std::cout << "[ NOTE ] not root: the fish and tcsh accounts are skipped\n";
  // The quotes and blanks in the name put the quoting of the folder to the test in every call
  // below.
  const auto work = server_->dir / "work 'q' dir";
  // The folder belongs to the user running the tests, so it is opened to all for the fish and tcsh
  // accounts.
  std::filesystem::create_directory(work);
  ::chmod(work.c_str(), 0777);
  for (const auto& account : accounts(*server_)) {
    SCOPED_TRACE(account.name + " with " + account.shell);
    const WorkspaceTarget target = RemoteTarget{work.string(), server_->key_login(account.name)};

    // printf repeats its format for each argument and ends each with a bar, so the empty argument
    // shows as "||". "$HOME" must come back unexpanded, which proves that no shell on the way
    // touched it.
    auto echoed =
        run_on_workspace_target(target, "printf", {"%s|", "it's", "a\\\\b", "two\nlines", "", "$HOME", "!x"});
    ASSERT_TRUE(echoed.ok()) << echoed.error();
    EXPECT_EQ(echoed->stdout_text, "it's|a\\\\b|two\nlines||$HOME|!x|") << echoed->stderr_text;
    EXPECT_TRUE(echoed->success);

    auto pwd = run_on_workspace_target(target, "/bin/pwd", {});
    ASSERT_TRUE(pwd.ok());
    EXPECT_EQ(pwd->stdout_text, work.string() + "\n");

    auto missing = run_on_workspace_target(target, "quarrow-missing-tool", {});
    // The call itself succeeds, since ssh connected and ran the script; the missing program shows
    // only in `success` and in the text the script wrote.
    ASSERT_TRUE(missing.ok());
    EXPECT_FALSE(missing->success);
    EXPECT_EQ(command_failure_text(*missing, "x"), "Command not found in remote PATH: quarrow-missing-tool");

    auto helper = run_workspace_python_helper(
        target, "import json, os, sys\nprint(json.dumps({'cwd': os.getcwd(), 'args': sys.argv[1:]}))\n",
        {"a b", "c'd"});
    ASSERT_TRUE(helper.ok()) << helper.error();
    EXPECT_EQ((*helper)["args"].dump(), R"(["a b","c'd"])");

    // A longer limit than the product's: this account's profile files may be slow on a busy machine.
    auto probe = test_ssh_connection_within(server_->key_login(account.name), 120000);
    ASSERT_TRUE(probe.ok()) << probe.error();
    EXPECT_TRUE(probe->reachable);
    EXPECT_TRUE(probe->authOk);
    EXPECT_TRUE(probe->pythonOk);
    EXPECT_EQ(probe->platform, "Linux");
    // The reported shell is the account's login shell, although the scripts themselves are run by
    // sh.
    EXPECT_EQ(probe->shell, account.shell);
    EXPECT_TRUE(probe->errors.empty()) << probe->errors.front();
  }
}

TEST_F(SshServerTest, PasswordLoginThroughAskpass) {
  if (!server_->root)
    GTEST_SKIP() << "password logins need a test account with a password, made only as root";
  // Has to live past both connection tests below, because its destructor takes the password away
  // again.
  SshServer::PasswordGrant grant(quarrow::test::kFishAccount.name);
  ASSERT_TRUE(grant.ok) << "chpasswd failed";
  SshConnectionConfig e = server_->key_login(quarrow::test::kFishAccount.name);
  e.auth_mode = "password";
  // With no key in the config, a successful login can only come from the password.
  e.identity_file.clear();
  e.password = grant.password;
  auto good = test_ssh_connection(e);
  ASSERT_TRUE(good.ok()) << good.error();
  EXPECT_TRUE(good->reachable) << (good->errors.empty() ? "" : good->errors.front());
  EXPECT_TRUE(good->pythonOk);

  e.password = grant.password + "wrong";
  // A refused login is an answer and not a failed call: the result is ok, `reachable` is false,
  // and there is exactly one error since ssh may prompt only once.
  auto bad = test_ssh_connection(e);
  ASSERT_TRUE(bad.ok()) << bad.error();
  EXPECT_FALSE(bad->reachable);
  ASSERT_EQ(bad->errors.size(), 1u);
  EXPECT_NE(bad->errors[0].find("Permission denied"), std::string::npos) << bad->errors[0];
  // The message may be shown or logged, so it must not contain the password that was tried.
  EXPECT_EQ(bad->errors[0].find(e.password), std::string::npos);
}

TEST_F(SshServerTest, FailuresBeforeAndAfterStarting) {
  SshConnectionConfig closed = server_->key_login(server_->user);
  const quarrow_test::ClosedLoopbackPort nobody;
  closed.port = nobody.port();
  // Once ssh has started, its failure comes back inside an ok result. The table further down
  // covers the other kind: configs turned down with an error before ssh is started.
  auto refused = test_ssh_connection(closed);
  ASSERT_TRUE(refused.ok()) << refused.error();
  EXPECT_FALSE(refused->reachable);
  EXPECT_FALSE(refused->pythonOk);
  EXPECT_EQ(refused->shell, std::nullopt);
  ASSERT_EQ(refused->errors.size(), 1u);
  EXPECT_NE(refused->errors[0].find("Connection refused"), std::string::npos) << refused->errors[0];
  // Fixes the order of the keys and the nulls for unknown values. Only the start is compared,
  // because the error text that follows contains a port that differs from run to run.
  EXPECT_EQ(
      serialize_ssh_connection_test_result(*refused).rfind(
          R"({"reachable":false,"authOk":false,"pythonOk":false,"shell":null,"platform":null,"detectedCliPaths":{"codex":null,"claude":null,"gemini":null},"errors":[)",
          0),
      0u);

  struct Case {
    const char* name;
    void (*change)(SshConnectionConfig&);
    const char* error;
  } cases[] = {
      {"blank host",
       [](SshConnectionConfig& e) {
         // Both fields are blank, yet the expected message names the host, so the host is checked
         // first.
         e.host = "  ";
         e.username = " ";
       },
       "SSH host is required."},
      {"blank user", [](SshConnectionConfig& e) { e.username = "\t"; }, "SSH username is required."},
      {"no key", [](SshConnectionConfig& e) { e.identity_file = " "; },
       "SSH identity file is required for identity-file auth."},
      {"no password", [](SshConnectionConfig& e) { e.auth_mode = "password"; },
       "SSH password is required for password auth."},
      {"option host", [](SshConnectionConfig& e) { e.host = "-oProxyCommand=touch /tmp/quarrow-pwned"; },
       "SSH host must not begin with \"-\" or contain white space or control characters."},
  };
  // Each case starts from a login that works, so the one change it makes is what causes the error.
  for (const auto& c : cases) {
    SshConnectionConfig e = server_->key_login(server_->user);
    c.change(e);
    auto r = test_ssh_connection(e);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
  // The host in the last case is an ssh option that would have created this file had ssh ever read
  // it.
  EXPECT_FALSE(std::filesystem::exists("/tmp/quarrow-pwned"));
}

TEST_F(SshServerTest, SilentHostTimesOut) {
  // A listener that never speaks: ssh waits for the banner until the limit.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  // The port stays 0, so the kernel picks a free one at bind and getsockname below reads it back.
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Listening is enough: the kernel completes the TCP handshake without an accept, so ssh connects
  // and then waits for a banner.
  ASSERT_EQ(::listen(fd, 4), 0);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  SshConnectionConfig e = server_->key_login(server_->user);
  e.port = ntohs(a.sin_port);
  const auto start = std::chrono::steady_clock::now();
  auto r = test_ssh_connection_within(e, 800);
  ::close(fd);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "SSH test timed out after 800ms");
  // Past the call's own limit ssh would wait its connect timeout for the banner.
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            half_of(std::chrono::seconds(kSshConnectTimeoutSeconds)));
}

namespace {

using quarrow::test::remote_workspace;

}  // namespace

using quarrow::test::process_running;

TEST_F(SshServerTest, RemoteTerminalAndRunConsole) {
  // The fish account as root (its login shell is not POSIX), else the test user.
  const std::string account = server_->root ? quarrow::test::kFishAccount.name : server_->user;
  const auto work = server_->dir / "remote-work";
  std::filesystem::create_directory(work);
  ::chmod(work.c_str(), 0777);
  // Gives the profile detection below a file to recognise; it should suggest "python3 main.py".
  std::ofstream(work / "main.py") << "print('hi')\n";
  const auto sources = remote_workspace(work.string(), server_->key_login(account));
  // Collects the events of both the terminal and the console. They arrive after the starting calls
  // have returned, so the checks poll the sink.
  auto sink = std::make_shared<quarrow::RecordingEventSink>();

  PtySessionRegistry ptys;
  ASSERT_TRUE(
      ensure_pty_session(sink, ptys, sources, {"rt", "remote-ws", "/ignored-for-remote", 80, 24}).ok());
  // The terminal echoes the typed line, which already holds "remote-ok". Only the output of the
  // command itself can contain the capitals.
  ASSERT_TRUE(write_pty_input(ptys, {"rt", "echo remote-ok | tr a-z A-Z; pwd\n"}).ok());
  auto seen = [&](const std::string& needle) {
    return quarrow::test::wait_until(
        [&] { return quarrow::test::pty_text(*sink, "rt").find(needle) != std::string::npos; },
        std::chrono::seconds(20));
  };
  EXPECT_TRUE(seen("REMOTE-OK")) << quarrow::test::pty_text(*sink, "rt");
  // The terminal turns a newline into "\r\n". Asking for it directly after the path picks out
  // pwd's own line and not a prompt that merely mentions the folder.
  EXPECT_TRUE(seen(work.string() + "\r\n")) << "the shell starts in the remote folder";
  ASSERT_TRUE(close_pty_session(ptys, "rt").ok());

  auto profiles = runtime_log_detect_profiles(sources, "remote-ws");
  ASSERT_TRUE(profiles.ok()) << profiles.error();
  ASSERT_EQ(profiles->size(), 1u);
  EXPECT_EQ(profiles->front().defaultCommand, "python3 main.py");

  auto registry = std::make_shared<RunConsoleRegistry>();
  // An unusual duration makes this sleep easy to find in the process table.
  const std::string marker_cmd = "sleep 31.4159";
  // The echo after the sleep keeps the remote shell waiting for a child, so the stop has to end
  // that child as well as the shell.
  auto started = runtime_log_start(sink, registry, sources, "remote-ws", std::nullopt,
                                   marker_cmd + "; echo not-reached");
  ASSERT_TRUE(started.ok()) << started.error();
  ASSERT_TRUE(
      quarrow::test::wait_until([&] { return process_running(marker_cmd); }, std::chrono::seconds(20)));
  auto stopped = runtime_log_stop(sink, registry, "remote-ws");
  ASSERT_TRUE(stopped.ok()) << stopped.error();
  EXPECT_EQ(stopped->status, RuntimeLogStatus::Stopped);
  // Stopping the session is not enough: the sleep on the host must disappear too.
  EXPECT_TRUE(quarrow::test::wait_until([&] { return !process_running(marker_cmd); }))
      << "the remote command outlived the stop";
}

namespace {

// One remote terminal and one run console per login shell of the test accounts.
class RemoteLoginShell : public SshServerTest, public ::testing::WithParamInterface<const char*> {};

// Joins the pieces in the order they arrived, so text split over several events can still be found
// whole.
std::string console_text(const quarrow::RecordingEventSink& sink) {
  std::string all;
  for (const auto& e : sink.events_named("runtime-log:line-appended"))
    all += nlohmann::json::parse(e.payload_json)["data"].get<std::string>();
  return all;
}

}  // namespace

TEST_P(RemoteLoginShell, TerminalShowsItsPromptAndTheConsoleOnlyTheCommandsOutput) {
  const std::string shell = GetParam();
  // "own" keeps this account and needs no root; the other two names stand for accounts of the
  // fixture.
  std::string account = server_->user;
  if (shell != "own") {
    if (!server_->root) GTEST_SKIP() << "the " << shell << " account is made only as root";
    account = shell == "fish" ? quarrow::test::kFishAccount.name : quarrow::test::kTcshAccount.name;
  }
  // The shell's name in the folder, as in "work-fish", gives the test a text to look for in the
  // prompt before anything is typed.
  const auto work = server_->dir / ("work-" + shell);
  std::filesystem::create_directory(work);
  ::chmod(work.c_str(), 0777);
  const auto sources = remote_workspace(work.string(), server_->key_login(account));
  auto sink = std::make_shared<quarrow::RecordingEventSink>();
  auto text = [&] { return quarrow::test::pty_text(*sink, "rt"); };

  PtySessionRegistry ptys;
  ASSERT_TRUE(ensure_pty_session(sink, ptys, sources, {"rt", "remote-ws", std::nullopt, 80, 24}).ok());
  // Every one of the prompts names the folder the shell starts in.
  EXPECT_TRUE(quarrow::test::wait_until([&] { return text().find("work-" + shell) != std::string::npos; },
                                        std::chrono::seconds(20)))
      << "no prompt: " << text();
  ASSERT_TRUE(write_pty_input(ptys, {"rt", "echo remote-ok | tr a-z A-Z\n"}).ok());
  EXPECT_TRUE(quarrow::test::wait_until([&] { return text().find("REMOTE-OK") != std::string::npos; },
                                        std::chrono::seconds(20)))
      << text();
  ASSERT_TRUE(close_pty_session(ptys, "rt").ok());

  auto registry = std::make_shared<RunConsoleRegistry>();
  auto started = runtime_log_start(sink, registry, sources, "remote-ws", std::nullopt, "echo console-ok");
  ASSERT_TRUE(started.ok()) << started.error();
  // Waits for the exit event and not for the output, because status, exit code and closing marker
  // are complete only once the session has ended.
  ASSERT_TRUE(quarrow::test::wait_until(
      [&] { return !sink->events_named("runtime-log:session-exited").empty(); }, std::chrono::seconds(20)));
  auto ended = runtime_log_get_session(*registry, "remote-ws");
  ASSERT_TRUE(ended.ok() && *ended);
  // A command that ends by itself with code 0 also leaves the session Stopped, just as a stop on
  // request does.
  EXPECT_EQ((*ended)->status, RuntimeLogStatus::Stopped) << console_text(*sink);
  EXPECT_EQ((*ended)->exitCode, 0);
  const std::string output = console_text(*sink);
  EXPECT_NE(output.find("console-ok\r\n"), std::string::npos) << output;
  EXPECT_EQ(output.find("Connection to"), std::string::npos) << "ssh's own closing line: " << output;
  // The marker with the exit code has to be the very last text, so anything printed after it, by
  // ssh for instance, fails the check.
  const std::string marker = "\n[quarrow Run] __EXIT__:0\n";
  // min guards against output shorter than the marker: the subtraction would otherwise wrap round
  // and substr would throw instead of giving a readable mismatch.
  EXPECT_EQ(output.substr(output.size() - std::min(output.size(), marker.size())), marker) << output;
}

// "own" is the account running the tests (bash as root).
INSTANTIATE_TEST_SUITE_P(Accounts, RemoteLoginShell, ::testing::Values("own", "fish", "tcsh"),
                         [](const auto& info) { return std::string(info.param); });

namespace {

// Live ssh clients this test process started.
bool own_ssh_running() {
  // Processes may vanish during the walk, so errors go into `ec` and end the loop instead of
  // throwing.
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string stat = quarrow::test::proc_file(it->path() / "stat");
    // A stat line reads "412 (ssh) S 400 ...". The name may itself hold brackets, hence the first
    // "(" and the last ")". Here they are at 4 and 8, the state is at close + 2 = 10, and the
    // parent's id is read from close + 3 on.
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 >= stat.size()) continue;
    // State Z is a process that has ended and only waits to be reaped, so it does not count as
    // running.
    if (stat.substr(open + 1, close - open - 1) != "ssh" || stat[close + 2] == 'Z') continue;
    std::istringstream rest(stat.substr(close + 3));
    int ppid = 0;
    rest >> ppid;
    // Only direct children count. The fixture's wrapper execs the real ssh, which therefore keeps
    // the wrapper's process id and parent.
    if (ppid == ::getpid()) return true;
  }
  return false;
}

// Ends, when it goes, the remote program a silent call left on the host: a
// dropped connection does not end a program that neither reads nor writes.
struct EndsRemote {
  // The full command line with single spaces between its arguments, in the form the destructor
  // rebuilds from /proc.
  std::string cmdline;
  ~EndsRemote() {
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
      std::string text = quarrow::test::proc_file(it->path() / "cmdline");
      // The kernel ends every argument with a NUL. "sleep", NUL, "5", NUL becomes "sleep 5 ", and
      // the next line drops the last blank.
      for (auto& c : text) c = c == '\0' ? ' ' : c;
      if (!text.empty() && text.back() == ' ') text.pop_back();
      // The whole text must be equal, so a shell that only carries the sleep among its arguments
      // is left alone.
      if (text != cmdline) continue;
      const pid_t pid = static_cast<pid_t>(std::atoi(it->path().filename().c_str()));
      // atoi gives 0 for entries that are not numbers, and kill with 0 would signal the test's own
      // process group.
      if (pid > 0) ::kill(pid, SIGKILL);
    }
  }
};

}  // namespace

TEST_F(SshServerTest, StopEndsACallOnAHostThatSaysNothing) {
  // A host that accepted the call and answers nothing: the remote program sleeps.
  const auto work = server_->dir / "cancel-work";
  std::filesystem::create_directories(work);
  ::chmod(work.c_str(), 0777);
  const WorkspaceTarget target{RemoteTarget{work.string(), server_->key_login(server_->user)}};
  // Only the python helper case gets this token. A stop source cannot be reset, so its stop is
  // requested after the loop, once all three cases have run.
  std::stop_source own;
  struct Case {
    const char* name;
    std::function<quarrow::Expected<TargetRunOutput>(const std::string& sleep)> call;
  };
  const std::vector<Case> cases = {
      {"a program",
       [&](const std::string& sleep) {
         return run_on_workspace_target(target, "/bin/sh", {"-c", sleep});
       }},
      {"a python helper with its caller's cancel",
       [&](const std::string& sleep) {
         // execvp turns the python process into sh, so the helper too ends up as a plain silent
         // sleep.
         return run_python_on_target(
             target, "import os, sys\nos.execvp('sh', ['sh', '-c', sys.argv[1]])", {sleep},
             RunBounds(Deadline{kTargetRunDeadline}, OutputCap{kTargetOutputCap}, own.get_token()));
       }},
      {"a save, its content on standard input",
       [&](const std::string& sleep) {
         return run_on_workspace_target_with_input(target, "/bin/sh", {"-c", sleep}, "content");
       }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rising number keeps the rounds' sleeps apart, so one round does not wait on the process
    // of another.
    const std::string sleep = quarrow::test::marked_sleep(++n);
    // Declared before the future, so it is destroyed after it: when a check fails, the future's
    // destructor first waits for the call to end, and then the remote sleep is killed.
    const EndsRemote remote{sleep};
    // The call blocks until it is cancelled, so it needs a thread of its own. Without
    // launch::async it might be deferred and not begin before get().
    auto answer = std::async(std::launch::async, [&] { return c.call(sleep); });
    ASSERT_TRUE(quarrow::test::wait_until([&] { return process_running(sleep); }, std::chrono::seconds(20)));
    // The git dialogs' cancel is for network git only.
    EXPECT_EQ(cancel_target_runs(target, RunKind::network_git), 0u);
    // Still waiting after 200 ms shows that the cancel of the other kind, which reported 0 runs,
    // really left this call alone.
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    const auto stopped_at = std::chrono::steady_clock::now();
    // The return value counts the runs that were told to stop: just the one in flight.
    EXPECT_EQ(cancel_target_runs(target, RunKind::remote_call), 1u);
    // Not stopped, a call on a silent host ends at the run's deadline.
    ASSERT_EQ(answer.wait_for(half_of(kTargetRunDeadline)), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, half_of(kTargetRunDeadline));
    auto r = answer.get();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), kRemoteCallCancelled);
    EXPECT_FALSE(own_ssh_running()) << "the ssh client outlived the stop";
    EXPECT_EQ(cancel_target_runs(target, RunKind::remote_call), 0u) << "a finished call stays held";
  }
  // The caller's own cancel still ends the call, in its own words.
  const std::string sleep = quarrow::test::marked_sleep(++n);
  const EndsRemote remote{sleep};
  auto answer = std::async(std::launch::async, [&] { return cases[1].call(sleep); });
  ASSERT_TRUE(quarrow::test::wait_until([&] { return process_running(sleep); }, std::chrono::seconds(20)));
  own.request_stop();
  // The same bound as in the loop: ready well before the deadline means that the token ended the
  // call and the time limit did not.
  ASSERT_EQ(answer.wait_for(half_of(kTargetRunDeadline)), std::future_status::ready);
  auto r = answer.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "ssh was cancelled.");
}

// A host whose key this machine does not know yet: the test and a run say so,
// with the key's fingerprint and how to accept it, instead of ssh's bare refusal.
TEST_F(SshServerTest, AnUnknownHostKeyIsSaidWithItsFingerprintAndTheWayToAcceptIt) {
  const auto known = server_->dir / "known_hosts";
  const std::string kept = quarrow::test::slurp(known);
  // The fixture's ssh wrapper reads its known hosts from this file, so emptying it makes the
  // running server a stranger.
  std::ofstream(known, std::ios::trunc) << "";
  LaunchSpec print;
  print.program = "ssh-keygen";
  print.args = {"-lf", (server_->dir / "host_key.pub").string()};
  auto printed = run_to_completion(print, quarrow_test::kTestRun);
  ASSERT_TRUE(printed.ok() && printed->exit_code == 0);
  // "256 SHA256:... comment (ED25519)": the second word.
  const std::string fingerprint =
      printed->stdout_bytes.substr(printed->stdout_bytes.find(' ') + 1,
                                   printed->stdout_bytes.find(' ', printed->stdout_bytes.find(' ') + 1) -
                                       printed->stdout_bytes.find(' ') - 1);

  const auto connection = server_->key_login(server_->user);
  auto probe = test_ssh_connection_within(connection, 120000);
  // Keeps the run from leaning on a remote environment kept from an earlier test with the same
  // login.
  forget_remote_environments();
  auto ran = run_on_workspace_target(RemoteTarget{"/", connection}, "true", {});
  // Restored before the results are checked, because a failed ASSERT returns at once and other
  // tests of the suite need the key to be known.
  std::ofstream(known, std::ios::trunc) << kept;
  ASSERT_TRUE(probe.ok()) << probe.error();
  ASSERT_EQ(probe->errors.size(), 1u);
  // The command a user can run by hand to see the key and accept it; the port is spelled out
  // because the server does not listen on the default one.
  const std::string how = "ssh -p " + std::to_string(server_->port) + " " + server_->user + "@127.0.0.1";
  // Both ways in must say the same. Had the run succeeded, the empty string in its place would
  // fail all three checks.
  for (const std::string& said : {probe->errors.front(), ran.ok() ? std::string() : ran.error()}) {
    // The Chinese phrase says that the host key is not known yet.
    EXPECT_NE(said.find("主机密钥还不认识"), std::string::npos) << said;
    EXPECT_NE(said.find(fingerprint), std::string::npos) << fingerprint << " in " << said;
    EXPECT_NE(said.find(how), std::string::npos) << said;
  }
}
