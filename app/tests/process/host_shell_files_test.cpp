// Hosts whose accounts keep the shell files real users keep: every remote
// run works there as on a plain host, and the CLIs are found where the user's
// own shell finds them.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "console_test_support.hpp"
#include "process/pty_session.hpp"
#include "process/remote_environment.hpp"
#include "process/run_console.hpp"
#include "process/ssh_test.hpp"
#include "process/workspace_target.hpp"
#include "ssh_fixture.hpp"

using namespace quarrow::process;
using quarrow::test::SshServer;

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// One parameter of the suite. The name becomes the last part of the test's name, so it must be
// unique and hold only letters, digits and underscores. The shell is both the program looked for
// before the run and the login shell given to the server's account.
struct HostKind {
  const char* name;
  const char* shell;
  Files files;  // beneath the account's home
};

// Debian's ~/.profile and the head of its ~/.bashrc, whose PATH line comes
// after the guard, where installers append theirs.
const std::string kDebianProfile =
    "if [ -n \"$BASH_VERSION\" ]; then\n  if [ -f \"$HOME/.bashrc\" ]; then\n    . \"$HOME/.bashrc\"\n  "
    "fi\nfi\n";
// `$-` holds an "i" only in an interactive bash. Any other bash returns at the guard and never
// reaches the export, so `clis` joins the search path only where the file is read interactively.
const std::string kGuardedBashrc =
    "HISTCONTROL=ignoreboth\nshopt -s histappend\ncase $- in\n    *i*) ;;\n      *) return;;\nesac\n"
    "export PATH=\"$HOME/clis:$PATH\"\n";

// Each entry breaks a different shortcut. The Oh My Zsh files use zsh-only syntax, and zsh reads
// `.zshrc` only when interactive. The bash array is a syntax error to a plain POSIX sh. The
// greeting puts text on standard output ahead of any answer. `exec fish` replaces bash in the
// middle of its profile, so nothing bash was to do afterwards happens in it.
std::vector<HostKind> host_kinds() {
  return {
      {"OhMyZsh",
       "/usr/bin/zsh",
       {{".zshrc",
         "export ZSH=\"$HOME/.oh-my-zsh\"\nZSH_THEME=\"robbyrussell\"\nplugins=(git)\n"
         "source $ZSH/oh-my-zsh.sh\nexport PATH=\"$HOME/clis:$PATH\"\n"},
        {".oh-my-zsh/oh-my-zsh.sh",
         "typeset -gA ZSH_STYLES\nfpath=($ZSH/functions $fpath)\nfor plugin ($plugins); do :; done\n"
         "[[ -o interactive ]] && setopt prompt_subst\n"}}},
      {"BashArrayBeforeTheGuard",
       "/bin/bash",
       {{".profile", kDebianProfile},
        {".bashrc", "tools=(one two three)\n[[ -n ${tools[1]} ]]\n" + kGuardedBashrc}}},
      {"GreetingInProfile",
       "/bin/bash",
       {{".profile", "echo \"Welcome to the build server\"\n" + kDebianProfile},
        {".bashrc", kGuardedBashrc}}},
      {"ExecFishInProfile", "/bin/bash", {{".profile", "exec fish -l\n"}, {".bashrc", kGuardedBashrc}}},
  };
}

class HostShellFiles : public ::testing::TestWithParam<HostKind> {};

using quarrow::test::remote_workspace;

// Fills the home before the first login, since a shell reads these files as it starts. A name may
// hold a folder, as `.oh-my-zsh/oh-my-zsh.sh` does, so the parent is made first.
void write_home(const std::filesystem::path& home, const Files& files) {
  for (const auto& [name, text] : files) {
    std::filesystem::create_directories((home / name).parent_path());
    std::ofstream(home / name) << text;
  }
  // A CLI only the user's shell files put on the search path.
  std::filesystem::create_directories(home / "clis");
  // The script repeats its arguments, so a caller can tell both that this file ran and what it was
  // given. The stream is a temporary and closes at the end of the statement; Linux refuses to run
  // a file that is still open for writing.
  std::ofstream(home / "clis" / "codex") << "#!/bin/sh\necho \"codex-on-host $*\"\n";
  ::chmod((home / "clis" / "codex").c_str(), 0755);
}

}  // namespace

// Takes one host through a helper, a plain CLI run, the connection probe, a terminal tab and a run
// console, all over the same login and work folder.
TEST_P(HostShellFiles, RunsAndFindsTheCliAsThePlainHost) {
  const HostKind& kind = GetParam();
  if (::access(kind.shell, X_OK) != 0) GTEST_SKIP() << kind.shell << " is not installed";
  SshServer server(false, kind.shell);
  if (!server.skip_reason.empty()) GTEST_SKIP() << server.skip_reason;
  const auto home = server.dir / "home";
  write_home(home, kind.files);
  const auto work = server.dir / "work";
  std::filesystem::create_directory(work);
  std::ofstream(work / "a.txt") << "x";
  const auto connection = server.key_login(server.user);
  const WorkspaceTarget target = RemoteTarget{work.string(), connection};

  // A helper's answer holds only what the helper printed.
  auto listing = run_workspace_python_helper(
      target, "import json, os\nprint(json.dumps(sorted(os.listdir('.'))))\n", {});
  ASSERT_TRUE(listing.ok()) << listing.error();
  // The exact match also shows that the helper ran in the work folder and that nothing on the way
  // left a file there.
  EXPECT_EQ(listing->dump(), R"(["a.txt"])");

  auto cli = run_on_workspace_target(target, "codex", {"--version"});
  ASSERT_TRUE(cli.ok()) << cli.error();
  // Compared whole, so a greeting printed by the profile would fail it.
  EXPECT_EQ(cli->stdout_text, "codex-on-host --version\n") << cli->stderr_text;

  auto probe = test_ssh_connection_within(connection, 120000);
  ASSERT_TRUE(probe.ok()) << probe.error();
  EXPECT_TRUE(probe->pythonOk);
  // The message after `<<` is evaluated only when the check fails, so `front()` is never called on
  // an empty list.
  EXPECT_TRUE(probe->errors.empty()) << probe->errors.front();
  EXPECT_EQ(probe->shell, kind.shell);
  EXPECT_EQ(probe->detectedCliPaths.codex, (home / "clis" / "codex").string());

  const auto sources = remote_workspace(work.string(), connection);
  auto sink = std::make_shared<quarrow::RecordingEventSink>();
  PtySessionRegistry ptys;
  ASSERT_TRUE(ensure_pty_session(sink, ptys, sources, {"rt", "remote-ws", std::nullopt, 80, 24}).ok());
  // The terminal echoes the typed command in lower case, so the capitals can come only from the
  // command having run.
  ASSERT_TRUE(write_pty_input(ptys, {"rt", "echo remote-ok | tr a-z A-Z\n"}).ok());
  EXPECT_TRUE(quarrow::test::wait_until([&] {
    return quarrow::test::pty_text(*sink, "rt").find("REMOTE-OK") != std::string::npos;
  })) << quarrow::test::pty_text(*sink, "rt");
  ASSERT_TRUE(close_pty_session(ptys, "rt").ok());

  auto registry = std::make_shared<RunConsoleRegistry>();
  ASSERT_TRUE(runtime_log_start(sink, registry, sources, "remote-ws", std::nullopt, "codex console").ok());
  // The pieces are gathered after the exit event, so output still on its way is not missed.
  ASSERT_TRUE(
      quarrow::test::wait_until([&] { return !sink->events_named("runtime-log:session-exited").empty(); }));
  std::string console;
  // A line may be split over several events; joining the pieces first keeps the search independent
  // of where they were cut.
  for (const auto& e : sink->events_named("runtime-log:line-appended"))
    console += nlohmann::json::parse(e.payload_json)["data"].get<std::string>();
  EXPECT_NE(console.find("codex-on-host console"), std::string::npos) << console;
}

INSTANTIATE_TEST_SUITE_P(Hosts, HostShellFiles, ::testing::ValuesIn(host_kinds()),
                         [](const auto& info) { return std::string(info.param.name); });

// A login shell that gives no environment at all: the probe says so in the
// host's own words, and a run fails with them instead of running without.
TEST(HostShellFilesFailure, ALoginShellThatNeverAnswersIsNamedWithWhatItSaid) {
  // The path names no program, so the account can log in but its shell cannot start.
  SshServer server(false, "/opt/quarrow-no-such-shell");
  if (!server.skip_reason.empty()) GTEST_SKIP() << server.skip_reason;
  const auto connection = server.key_login(server.user);
  auto probe = test_ssh_connection_within(connection, 120000);
  // The probe itself succeeds: the failure is carried in its record, with the host reachable and
  // the shell's complaint as the first error.
  ASSERT_TRUE(probe.ok()) << probe.error();
  EXPECT_TRUE(probe->reachable);
  ASSERT_FALSE(probe->errors.empty());
  EXPECT_NE(probe->errors.front().find("/opt/quarrow-no-such-shell"), std::string::npos)
      << probe->errors.front();
  EXPECT_NE(probe->errors.front().find("not found"), std::string::npos) << probe->errors.front();

  // The root folder exists on the host, so the folder cannot be what makes the run fail.
  const WorkspaceTarget target = RemoteTarget{"/", connection};
  auto ran = run_on_workspace_target(target, "true", {});
  ASSERT_FALSE(ran.ok());
  EXPECT_NE(ran.error().find("/opt/quarrow-no-such-shell"), std::string::npos) << ran.error();
}
