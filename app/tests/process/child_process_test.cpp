/*
 * Starts real child processes and checks how they are set up, watched and ended. Launch specs go
 * through a run to completion, the captured runner or a bare spawn, and the tests compare output,
 * exit codes, process groups, sessions, terminals and open descriptors with what was asked for.
 * The later tests end children by time limit, by silence, by the program's own death and by a
 * sweep of its trees, looking each time for descendants that might survive. Stream decoding, line
 * splitting and program lookup are tested beside them. Several tests change the environment of the
 * whole process and put it back before they end.
 */
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "console_test_support.hpp"
#include "peers/test_run_bounds.hpp"
#include "platform/unique_fd.hpp"
#include "process/captured_run.hpp"
#include "process/child_process.hpp"
#include "process/process_tree.hpp"
#include "process/utf8_text.hpp"
#include "support/temp_dir.hpp"
#include "support/time_bound.hpp"

using quarrow_test::half_of;
using namespace quarrow::process;
using namespace std::chrono_literals;
using quarrow::test::group_alive;
namespace fs = std::filesystem;

namespace {

// The shared temporary folder, with the path the tests join.
struct TempDir {
  // Declared before path, which is initialised from it.
  quarrow_test::TempDir dir{"quarrow-proc"};
  fs::path path = dir.path();
};

// Replaces PATH for one scope. The old value is copied first, because setenv may invalidate the
// pointer that getenv returned.
struct ScopedPath {
  std::string old;
  explicit ScopedPath(const std::string& value) : old(std::getenv("PATH") ? std::getenv("PATH") : "") {
    ::setenv("PATH", value.c_str(), 1);
  }
  ~ScopedPath() { ::setenv("PATH", old.c_str(), 1); }
};

}  // namespace

TEST(Utf8Decoding, SplitCharactersSurviveEveryBoundaryAndBadBytesBecomeReplacement) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";
  // The text has 11 bytes, so 12 cuts are tried, both ends included. A cut at 2 leaves C3 in the
  // first piece and A9 in the second: the decoder has to hold C3 back until the rest arrives, or
  // the character would turn into replacements.
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    Utf8StreamDecoder d;
    std::string out = d.feed(text.substr(0, cut));
    out += d.feed(text.substr(cut));
    out += d.finish();
    EXPECT_EQ(out, text) << "cut at " << cut;
  }
  const std::string rep = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  } cases[] = {{"a\xFF"
                "b",
                "a" + rep + "b"},
               {"\xE2\x82"
                "A",
                rep + "A"},                        // a cut-off sequence is one replacement
               {"\xED\xA0\x80", rep + rep + rep},  // surrogates are invalid byte by byte
               {"\xC0\xAF", rep + rep}};
  for (const auto& c : cases) EXPECT_EQ(decode_utf8_lossy(c.in), c.out);
  Utf8StreamDecoder d;
  // E2 82 could still grow into a three-byte character, so feed hands out only the x. finish knows
  // that nothing more will come and turns the unfinished pair into one replacement.
  EXPECT_EQ(d.feed("x\xE2\x82"), "x");
  EXPECT_EQ(d.finish(), rep);
}

TEST(ChildProcess, RunsFromArgumentVectorWithoutShell) {
  LaunchSpec spec;
  spec.program = "printf";
  // A shell would expand $HOME, run id and stumble over the lone quote. Passed as an argument
  // vector, the texts reach printf untouched.
  spec.args = {"%s|%s", "$HOME `id`", "it's"};
  spec.env["QUARROW_PROBE"] = "1";
  auto out = run_to_completion(spec, quarrow_test::kTestRun);
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(out->stdout_bytes, "$HOME `id`|it's");
  EXPECT_EQ(out->exit_code, 0);

  // A nonzero exit is still a completed run: the result is ok and carries the code. Only a start
  // that fails, as in the two cases below, gives an error.
  auto fails = run_to_completion(constant_shell_command("echo err >&2; exit 3"), quarrow_test::kTestRun);
  ASSERT_TRUE(fails.ok());
  EXPECT_EQ(fails->stderr_bytes, "err\n");
  EXPECT_EQ(fails->exit_code, 3);

  LaunchSpec missing;
  missing.program = "quarrow-no-such-program";
  auto not_started = run_to_completion(missing, quarrow_test::kTestRun);
  ASSERT_FALSE(not_started.ok());
  EXPECT_EQ(not_started.error(), "No such file or directory (os error 2)");

  LaunchSpec bad_dir = constant_shell_command("pwd");
  // The child enters its working folder before the program runs, so a folder that does not exist
  // fails the start and pwd never prints.
  bad_dir.cwd = "/nonexistent-quarrow";
  EXPECT_FALSE(run_to_completion(bad_dir, quarrow_test::kTestRun).ok());
}

TEST(ChildProcess, ChildGetsItsOwnGroupAndCleanedEnvironment) {
  TempDir a, b;
  // The value holds an empty entry, a repeated folder and one that does not exist. The search path
  // drops all three and keeps the order in which the others first appear.
  ScopedPath path(a.path.string() + "::" + a.path.string() + ":/nonexistent-quarrow:" + b.path.string() +
                  ":/usr/bin:/bin");
  EXPECT_EQ(child_search_path(),
            (std::vector<std::string>{a.path.string(), b.path.string(), "/usr/bin", "/bin"}));

  LaunchSpec spec =
      constant_shell_command("echo \"$PATH|$PYTHONIOENCODING|$PYTHONUTF8\"; ps -o pgid= -p $$; echo $$");
  apply_child_environment(spec);
  auto out = run_to_completion(spec, quarrow_test::kTestRun);
  ASSERT_TRUE(out.ok()) << out.error();
  std::istringstream lines(out->stdout_bytes);
  std::string env_line, pgid, pid;
  // The first line is read whole, since it may hold any character a path can; the two numbers
  // after it are read with >>, which skips the padding that ps puts in front.
  std::getline(lines, env_line);
  lines >> pgid >> pid;
  EXPECT_EQ(env_line, a.path.string() + ":" + b.path.string() + ":/usr/bin:/bin|utf-8|1");
  EXPECT_EQ(pgid, pid) << "the child leads its own process group";
}

TEST(ChildProcess, ChildrenInheritOnlyTheirStandardStreams) {
  // Opened the way the page server's sockets are: without close-on-exec.
  quarrow::UniqueFd socket(::socket(AF_INET, SOCK_STREAM, 0));
  ASSERT_TRUE(socket);
  int ends[2];
  // A plain pipe call sets no close-on-exec either, so these two descriptors would also reach the
  // child if the start did not keep them back.
  ASSERT_EQ(::pipe(ends), 0);
  quarrow::UniqueFd read_end(ends[0]), write_end(ends[1]);
  for (const auto stdin_mode : {Stdio::Null, Stdio::Pipe}) {
    // $$ is the shell's id, so the listing shows what the shell inherited and not the descriptor
    // that ls opens to read the folder.
    LaunchSpec spec = constant_shell_command("ls /proc/$$/fd");
    spec.stdin_mode = stdin_mode;
    auto out = run_to_completion(spec, quarrow_test::kTestRun);
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(out->stdout_bytes, "0\n1\n2\n");
  }
}

// Starting a child leaves this program's memory alone: after a fork, every
// page written next would fault to be copied (the child shares it), which in
// a large program costs tens of milliseconds on each thread's next pass.
TEST(ChildProcess, AStartMarksNoPageOfTheProgramCopyOnWrite) {
  // 32 MiB is 8192 pages of 4096 bytes, enough for a copied address space to stand out from the
  // faults of ordinary work.
  constexpr std::size_t kBytes = 32 << 20;
  void* room = ::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(room, MAP_FAILED);
  ::madvise(room, kBytes, MADV_NOHUGEPAGE);  // one fault per page, whatever the kernel's setting
  auto* bytes = static_cast<volatile char*>(room);
  auto write_all = [&] {
    // One write per page is enough to cause its fault, and volatile keeps the compiler from
    // leaving the writes out.
    for (std::size_t i = 0; i < kBytes; i += 4096) bytes[i] = static_cast<char>(bytes[i] + 1);
  };
  auto faults = [] {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
  };
  // The first pass brings each page into memory. Without it the second pass would count those
  // first-touch faults and say nothing about the child's start.
  write_all();
  auto out = run_to_completion(constant_shell_command("exit 0"), quarrow_test::kTestRun);
  ASSERT_TRUE(out.ok()) << out.error();
  const long before = faults();
  write_all();
  // If the start had marked the pages copy-on-write, this pass would fault on them one by one, up
  // to 8192 times. The margin of 512 leaves room for faults elsewhere in the program.
  EXPECT_LT(faults() - before, 512) << "pages: " << kBytes / 4096;
  ::munmap(room, kBytes);
}

TEST(ChildProcess, NewSessionLeavesTheTerminalBehind) {
  for (const bool new_session : {false, true}) {
    // Prints the shell's session and group, its own id and its parent's session, four numbers that
    // are read back in this order.
    LaunchSpec spec = constant_shell_command("ps -o sid=,pgid= -p $$; echo $$; ps -o sid= -p $PPID");
    spec.new_session = new_session;
    auto out = run_to_completion(spec, quarrow_test::kTestRun);
    ASSERT_TRUE(out.ok()) << out.error();
    std::istringstream words(out->stdout_bytes);
    std::string sid, pgid, pid, parent_sid;
    words >> sid >> pgid >> pid >> parent_sid;
    EXPECT_EQ(pgid, pid) << "a group of its own either way";
    // A session's id is the process id of its leader, so the two are equal only for a child that
    // started a session of its own.
    EXPECT_EQ(sid == pid, new_session) << out->stdout_bytes;
    EXPECT_EQ(sid == parent_sid, !new_session) << out->stdout_bytes;
  }
}

// Inside a copy of this program that leads a session on a pseudo-terminal:
// where each kind of child stands. Run by the test below it.
TEST(ChildProcess, TerminalOfChildrenHelper) {
  // An ordinary run of the whole suite comes through here too, without the terminal this needs;
  // the test below sets the variable for its copy alone.
  if (!std::getenv("QUARROW_TERMINAL_HELPER")) GTEST_SKIP() << "runs inside DetachTerminalKeepsTheSession";
  for (const bool detach : {false, true}) {
    // Opening /dev/tty succeeds only for a process that has a controlling terminal. The subshell
    // takes the failed redirection on itself, so the script goes on and reports "none".
    LaunchSpec spec = constant_shell_command(
        "if (: </dev/tty) 2>/dev/null; then t=terminal; else t=none; fi; "
        "echo \"$t $(ps -o sid= -p $$) $(ps -o pgid= -p $$) $$ $(ps -o sid= -p $PPID)\"");
    spec.detach_terminal = detach;
    auto out = run_to_completion(spec, quarrow_test::kTestRun);
    // The word "child" sets these lines apart from the test framework's own output on the same
    // terminal; the test below picks them out by it.
    std::printf("child %d %s", detach ? 1 : 0, out.ok() ? out->stdout_bytes.c_str() : "failed\n");
  }
}

// A child can only lose a terminal that its parent has, and a test run may have none. So this
// program is started again on a pseudo-terminal, limited to the helper test, and the helper's
// lines are read from the master side.
TEST(ChildProcess, DetachTerminalKeepsTheSession) {
  // All strings are built before the fork. In a program with several threads, the forked child may
  // only make async-signal-safe calls until it execs, and allocating memory is not one of them.
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  env_text.emplace_back("QUARROW_TERMINAL_HELPER=1");
  std::vector<char*> envp;
  // These pointers lead into the strings of env_text, which must not change from here until the
  // exec.
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string filter = "--gtest_filter=ChildProcess.TerminalOfChildrenHelper";
  int master = -1;
  // forkpty makes the child the leader of a new session whose controlling terminal is the slave
  // side, which is the state the helper needs.
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::execle(self.c_str(), self.c_str(), filter.c_str(), static_cast<char*>(nullptr), envp.data());
    ::_exit(127);
  }
  quarrow::UniqueFd pty(master);
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  for (char buf[4096]; std::chrono::steady_clock::now() < deadline;) {
    pollfd p{pty.get(), POLLIN, 0};
    // Waiting in steps of one second brings the loop back to its deadline even when the helper
    // stays silent.
    if (::poll(&p, 1, 1000) <= 0) continue;
    const ssize_t n = ::read(pty.get(), buf, sizeof buf);
    if (n <= 0) break;  // EIO once the helper has ended
    text.append(buf, static_cast<std::size_t>(n));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::map<std::string, std::vector<std::string>> seen;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string tag, detach, tty, sid, pgid, child, parent_sid;
    // A line with fewer than seven words or another first word is skipped. That also drops the
    // "failed" line of a child that did not run, whose entry then stays empty and fails the
    // comparison below.
    if (!(words >> tag >> detach >> tty >> sid >> pgid >> child >> parent_sid) || tag != "child") continue;
    seen[detach] = {tty, sid == parent_sid ? "same session" : "other session",
                    pgid == child ? "own group" : "shared group"};
  }
  EXPECT_EQ(seen["0"], (std::vector<std::string>{"terminal", "same session", "own group"})) << text;
  EXPECT_EQ(seen["1"], (std::vector<std::string>{"none", "same session", "own group"})) << text;
}

TEST(ChildProcess, ExecutableLookup) {
  TempDir dir;
  const auto tool = dir.path / "quarrow-tool";
  std::ofstream(tool) << "#!/bin/sh\n";
  const auto plain = dir.path / "quarrow-plain";
  // Written with the default mode, which has no execute bit; the tool above gets one from the
  // chmod below.
  std::ofstream(plain) << "data";
  fs::create_directory(dir.path / "quarrow-dir");
  ::chmod(tool.c_str(), 0755);
  ScopedPath path(dir.path.string() + ":/usr/bin:/bin");
  EXPECT_EQ(find_executable_in_path("quarrow-tool"), tool.string());
  EXPECT_EQ(find_executable_in_path("quarrow-plain"), std::nullopt) << "not executable";
  EXPECT_EQ(find_executable_in_path("quarrow-dir"), std::nullopt) << "a folder is no program";
  EXPECT_EQ(find_executable_in_path(plain.string()), plain.string()) << "a path is only tested for existence";
  EXPECT_EQ(find_executable_in_path((dir.path / "nothing").string()), std::nullopt);
  // Only an exact match keeps its id: a capital letter is enough to fall back to codex, and so is
  // an empty text.
  EXPECT_EQ(normalize_cli_id("claude"), "claude");
  EXPECT_EQ(normalize_cli_id("Claude"), "codex");
  EXPECT_EQ(normalize_cli_id(""), "codex");
}

// After a failure standard error speaks first and standard output fills in when it is empty; after
// a success standard output comes first. The text is trimmed, and a run that printed nothing gives
// no text at all.
TEST(ChildProcess, ProgramTextPrefersTheStreamOfTheOutcome) {
  struct Case {
    const char* script;
    std::optional<std::string> text;
  } cases[] = {{"echo out; exit 1", "out"},
               {"echo out; echo err >&2; exit 1", "err"},
               {"echo '  out  '; echo err >&2", "out"},
               {"true", std::nullopt}};
  for (const auto& c : cases) {
    auto out = run_program_output("/bin/sh", {"-c", c.script}, quarrow_test::kTestRun);
    ASSERT_TRUE(out);
    EXPECT_EQ(program_output_text(*out), c.text) << c.script;
  }
  EXPECT_EQ(run_program_output("quarrow-no-such-program", {}, quarrow_test::kTestRun), std::nullopt);
}

// A CLI's version run through a wrapper that left its worker holding the
// output: the wrapper's end is the answer, not the deadline.
TEST(ChildProcess, ProgramOutputEndsWithItsLeader) {
  using quarrow::test::process_running;
  const std::string left = quarrow::test::marked_sleep(3);
  const auto start = std::chrono::steady_clock::now();
  constexpr auto kDeadline = 60s;
  // The subshell returns at once and leaves its sleep holding the output pipe. A reader that
  // waited for the end of the file would sit there until the deadline, although the version is
  // already printed.
  auto out = run_program_output("/bin/sh", {"-c", "(" + left + " &); echo 1.2.3"},
                                RunBounds(Deadline{kDeadline}, OutputCap{kListingOutputCap}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, half_of(kDeadline));
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->success);
  EXPECT_EQ(out->stdout_text, "1.2.3");
  EXPECT_TRUE(quarrow_test::wait_until([&] { return !process_running(left); }));
}

TEST(ChildProcess, TimeLimitKillsTheWholeGroupBeforeReaping) {
  std::string first_line;
  CapturedRunRequest req;
  // The shell leads its own group, so the id it prints first is also the group's id, kept for the
  // check at the end. The sleep in the background is the member that a kill of the shell alone
  // would leave behind.
  req.command = constant_shell_command("echo $$; sleep 30 & sleep 30");
  req.working_directory = "/";
  req.speaker = "system";
  req.limit_ms = 500;
  req.on_line = [&](const std::string&, const std::string& line) {
    if (first_line.empty()) first_line = line;
  };
  const auto start = std::chrono::steady_clock::now();
  auto out = run_captured_shell_command(req);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), "Process timed out after 500ms");
  EXPECT_LT(took, half_of(30s)) << "not when the sleeps end";
  ASSERT_FALSE(first_line.empty());
  const pid_t pgid = static_cast<pid_t>(std::stol(first_line));
  EXPECT_TRUE(quarrow_test::wait_until([&] { return !group_alive(pgid); }))
      << "a member of the group survived";
}

TEST(ChildProcess, ChildrenDieWithTheProgramEvenByKillAndTheNextStartEndsTheRest) {
  using quarrow::test::process_running;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The death test runs in a fresh copy of this program, which finds the
  // sleeps' names here.
  if (!std::getenv("QUARROW_TEST_SLEEP"))
    ::setenv("QUARROW_TEST_SLEEP", quarrow::test::marked_sleep(9).c_str(), 1);
  // The two sleeps need different marks because they end at different times: the child when the
  // program dies, the grandchild only when a later start clears up.
  const std::string child = std::getenv("QUARROW_TEST_SLEEP"), grandchild = child + "1";
  // SIGKILL gives the program no chance to run any cleanup, so whatever ends the child must
  // already be in place when it starts. The signal waits until both sleeps are seen running, since
  // otherwise their absence afterwards would prove nothing.
  EXPECT_EXIT(
      {
        // The grandchild must not hold the death test's pipes, or the test
        // would wait for it.
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        auto started =
            spawn_child(constant_shell_command(grandchild + " </dev/null >/dev/null 2>&1 & exec " + child));
        if (started.ok())
          quarrow_test::wait_until([&] { return process_running(child) && process_running(grandchild); });
        ::kill(::getpid(), SIGKILL);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  EXPECT_TRUE(quarrow_test::wait_until([&] { return !process_running(child); }))
      << "the child outlived the program";
  // Init adopted the grandchild (unless a program starting in a parallel test
  // already ended it); the next start ends it.
  end_trees_of_ended_runs();
  EXPECT_TRUE(quarrow_test::wait_until([&] { return !process_running(grandchild); }));
  ::unsetenv("QUARROW_TEST_SLEEP");
}

// Quitting ends what every owner of this run started: the polite signal first,
// then the hard one for whatever ignores it, descendants that left the group too.
TEST(ChildProcess, EndingTheTreesOfThisRunReachesEveryChildAndWhatIgnoresSigterm) {
  using quarrow::test::marked_sleep;
  using quarrow::test::process_running;
  quarrow_test::TempDir dir;
  const std::string heard = dir.file("heard");
  const std::string polite = marked_sleep(21), stubborn = marked_sleep(22), leader = marked_sleep(23);
  // The sleep runs in the background and the shell waits for it, because a shell runs a trap only
  // after its foreground command ends, while wait returns as soon as the signal comes. The trap
  // alone writes the file, so its content shows that SIGTERM was delivered.
  auto a = spawn_child(
      constant_shell_command("trap 'echo term > " + heard + "; exit 0' TERM; " + polite + " & wait"));
  // An ignored signal stays ignored across exec, so this sleep inherits the subshell's deaf ear
  // for SIGTERM and only the hard signal ends it. The outer shell then becomes the leader sleep
  // through exec.
  auto b = spawn_child(constant_shell_command("(trap '' TERM; " + stubborn +
                                              " </dev/null >/dev/null 2>&1; true) & exec " + leader));
  ASSERT_TRUE(a.ok() && b.ok());
  ASSERT_TRUE(quarrow_test::wait_until(
      [&] { return process_running(polite) && process_running(stubborn) && process_running(leader); }));
  const auto start = std::chrono::steady_clock::now();
  // Four processes are certain: the first shell with its sleep, the stubborn sleep, and the leader
  // that replaced the second shell. The subshell around the stubborn one may add a fifth, hence a
  // lower bound.
  EXPECT_GE(end_trees_of_this_run(300ms), 4u);
  // What ignores SIGTERM would hold the call until its sleep of a day ends.
  EXPECT_LT(std::chrono::steady_clock::now() - start, quarrow_test::kVerdictWait);
  for (const auto& name : {polite, stubborn, leader})
    EXPECT_TRUE(quarrow_test::wait_until([&] { return !process_running(name); })) << name << " is left";
  EXPECT_EQ(quarrow_test::read_file(heard), "term\n") << "no SIGTERM came first";
}

// Once a child is reaped, the system may give its id to another process, so from then on the
// handle must not signal it.
TEST(ChildProcess, KillAfterReapIsANoOp) {
  auto child = spawn_child(constant_shell_command("exit 0"));
  ASSERT_TRUE(child.ok());
  EXPECT_EQ(*child->process->wait(), 0);
  EXPECT_TRUE(child->process->reaped());
  child->process->kill_tree();  // must not signal whatever holds the id now
  // The kernel hands out an exit status once. A second answer has to come from what the handle
  // kept, and -1 would show that it kept none.
  auto again = child->process->try_wait();
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->value_or(-1), 0);
}

// The watchdog and its caller share two flags: the caller sets finished once the wait returns, and
// the watchdog sets timed_out when it acts. The first part ends before the limit, the second is
// ended by it.
TEST(ChildProcess, SharedTimerKillsOnlyUnfinishedRuns) {
  {  // finished in time: never killed, however long the limit
    // The shell's run stays under half of the limit on a loaded machine.
    constexpr auto kLimit = 4000ms;
    auto child = spawn_child(constant_shell_command("exit 4"));
    ASSERT_TRUE(child.ok());
    auto flags = spawn_process_timeout_watchdog(child->process, kLimit.count());
    EXPECT_EQ(*child->process->wait(), 4);
    flags.finished->store(true);
    // Nothing to wait for but the limit itself: the timer must stay quiet past it.
    std::this_thread::sleep_for(kLimit + 200ms);
    EXPECT_FALSE(flags.timed_out->load());
  }
  // A limit of 0 is a real limit that is due at once and does not mean "no limit"; 200 ms takes
  // the ordinary way through the timer.
  for (std::uint64_t limit : {0ull, 200ull}) {
    LaunchSpec spec = constant_shell_command("sleep 30 & sleep 30");
    auto child = spawn_child(spec);
    ASSERT_TRUE(child.ok());
    // The child leads its own group, so its process id is also the group id to look for after the
    // leader has been reaped.
    const pid_t pgid = child->process->pid();
    auto flags = spawn_process_timeout_watchdog(child->process, limit);
    const auto start = std::chrono::steady_clock::now();
    // Returns when the leader dies; the background sleep may last a little longer, which is why
    // the group is looked at separately below.
    const int code = *child->process->wait();
    flags.finished->store(true);
    EXPECT_TRUE(flags.timed_out->load());
    EXPECT_EQ(code, 128 + SIGTERM);
    EXPECT_LT(std::chrono::steady_clock::now() - start, half_of(30s)) << "not when the sleeps end";
    // The KILL follows the grace period.
    EXPECT_TRUE(quarrow_test::wait_until([&] { return !group_alive(pgid); }));
  }
}

// One timer serves every limit: a short one armed after a long one still
// comes at its own time.
TEST(ChildProcess, AShortLimitIsNotHeldBackByALongerOne) {
  auto long_child = spawn_child(constant_shell_command("sleep 30"));
  auto short_child = spawn_child(constant_shell_command("sleep 30"));
  ASSERT_TRUE(long_child.ok() && short_child.ok());
  // Armed first on purpose: a timer asleep until this limit must be woken by the shorter one, or
  // the second child would live for 60 s.
  auto long_flags = spawn_process_timeout_watchdog(long_child->process, 60000);
  const auto start = std::chrono::steady_clock::now();
  auto short_flags = spawn_process_timeout_watchdog(short_child->process, 200);
  EXPECT_EQ(*short_child->process->wait(), 128 + SIGTERM);
  short_flags.finished->store(true);
  EXPECT_LT(std::chrono::steady_clock::now() - start, half_of(60s))
      << "the short limit waited for the long one";
  // Set before the kill, so that the timer, which still holds this run, does not take it for one
  // that passed its limit.
  long_flags.finished->store(true);
  long_child->process->kill_tree();
  (void)long_child->process->wait();
}

TEST(ChildProcess, IdleKillerWaitsForSilence) {
  auto child = spawn_child(constant_shell_command("sleep 30"));
  ASSERT_TRUE(child.ok());
  auto finished = std::make_shared<std::atomic<bool>>(false);
  auto timed_out = std::make_shared<std::atomic<bool>>(false);
  // Activity is stamped in wall-clock milliseconds, so the test builds its stamp the same way; the
  // time that passes is measured on the steady clock, which nobody can set back.
  const auto now_ms = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  // An activity stamp in the future (a clock set back) counts as no idle time.
  const auto start = std::chrono::steady_clock::now();
  // The stamp lies 400 ms ahead and the idle limit is 300 ms, so the kill is due about 700 ms
  // after the start. Had the future stamp been taken for a long silence, the child would have
  // ended almost at once, well before the 650 ms checked below.
  auto activity = std::make_shared<std::atomic<std::int64_t>>(now_ms() + 400);
  spawn_idle_killer(child->process, finished, activity, timed_out, 300, 100ms);
  child->process->wait().value();
  finished->store(true);
  EXPECT_TRUE(timed_out->load());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 650ms);
}

// Lines go out without their line end, and an unended rest goes out at finish. With a bound of 8,
// "abcdefghij" gives "abcdefgh" and keeps "ij"; the next piece makes that "ijklmnopqrs", of which
// "ijklmnop" goes out and "qrs" waits for its newline. The final "z" comes from finish.
TEST(LineSplitter, LinesAcrossPiecesAndALineLongerThanTheBound) {
  struct Case {
    std::vector<std::string> pieces;
    std::vector<std::string> lines;
  } cases[] = {
      {{"one\r\ntw", "o\n", "last"}, {"one", "two", "last"}},
      // Exactly the bound waits for its end; past it, pieces of the bound go on.
      {{"abcd", "efgh\n"}, {"abcdefgh"}},
      {{"abcdefghij", "klmnopqrs", "\nz"}, {"abcdefgh", "ijklmnop", "qrs", "z"}},
      {{std::string(20, 'x') + "\n"}, {"xxxxxxxx", "xxxxxxxx", "xxxx"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    LineSplitter splitter([&](std::string line) { got.push_back(std::move(line)); }, 8);
    // One splitter takes all the pieces of a case, so what one piece leaves unfinished has to
    // carry over into the next.
    for (const auto& piece : c.pieces) splitter.feed(piece);
    splitter.finish();
    EXPECT_EQ(got, c.lines) << c.pieces.front();
  }
}
