// The git runner against a real git: which text a failure gives, what the
// captures keep, and that no terminal prompt or credential gets through.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <sstream>
#include <thread>

#include "git/git_fixture.hpp"
#include "git/git_runner.hpp"
#include "process/git_command.hpp"
#include "process/no_hooks_folder.hpp"
#include "support/time_bound.hpp"
#include "support/wait.hpp"

namespace quarrow::git {
namespace {

using quarrow_test::Repo;

TEST(GitRunner, FailureTextsAndCaptures) {
  Repo repo;
  repo.commit("a.txt", "one\n", "first");
  repo.write("a.txt", "two\n");
  const auto target = local_target(repo);

  // `diff --exit-code` fails with the diff on standard output and nothing on
  // standard error; `--quiet` fails with neither.
  auto diff = run_git_on_target(target, {"diff", "--exit-code"});
  ASSERT_FALSE(diff.ok());
  EXPECT_EQ(diff.error().rfind("diff --git a/a.txt b/a.txt", 0), 0u) << diff.error();
  EXPECT_EQ(diff.error().back(), 'o');  // "+two", trimmed
  auto quiet = run_git_on_target(target, {"diff", "--quiet"});
  ASSERT_FALSE(quiet.ok());
  EXPECT_EQ(quiet.error(), "git command failed");
  auto bad = run_git_on_target(target, {"rev-parse", "--verify", "nothing-here"});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "fatal: Needed a single revision");
  EXPECT_TRUE(run_git_on_target(target, {"status"}).ok());

  EXPECT_EQ(capture_git_on_target(target, {"status", "--porcelain"}), " M a.txt\n");
  EXPECT_EQ(capture_git_on_target(target, {"log", "-n", "1", "--pretty=format: \t "}), " \t ");
  EXPECT_EQ(capture_git_trimmed_on_target(target, {"log", "-n", "1", "--pretty=format: \t "}), std::nullopt);
  EXPECT_EQ(capture_git_trimmed_on_target(target, {"branch", "--show-current"}), "main");
  EXPECT_EQ(capture_git_on_target(target, {"diff", "--quiet"}), std::nullopt);

  const process::WorkspaceTarget missing = process::LocalTarget{repo.file("no-such-folder")};
  auto not_started = run_git_on_target(missing, {"status"});
  ASSERT_FALSE(not_started.ok());
  EXPECT_NE(not_started.error().find("No such file or directory"), std::string::npos) << not_started.error();
  EXPECT_EQ(capture_git_on_target(missing, {"status"}), std::nullopt);
}

// The panel reads the status again at every change of the work tree. A status
// that refreshed the index would take the index lock while the user's stage or
// commit needs it, and git would refuse that with "index.lock: File exists".
TEST(GitRunner, StatusLeavesTheIndexAlone) {
  Repo repo;
  repo.commit("a.txt", "one\n", "first");
  // Same content, another time: a plain status would refresh the entry.
  std::filesystem::last_write_time(
      repo.file("a.txt"), std::filesystem::last_write_time(repo.file("a.txt")) - std::chrono::hours(24));
  const std::string index = repo.file(".git/index");
  struct stat before {};
  ASSERT_EQ(::stat(index.c_str(), &before), 0);
  auto ran = run_git_output(local_target(repo), {"status", "--porcelain"});
  ASSERT_TRUE(ran.ok()) << ran.error();
  EXPECT_TRUE(ran->success) << ran->stderr_text;
  EXPECT_EQ(ran->stdout_text, "");
  struct stat after {};
  ASSERT_EQ(::stat(index.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the status rewrote the index";
}

TEST(GitRunner, CredentialsLeaveEveryText) {
  struct Case {
    const char* text;
    const char* scrubbed;
  };
  const Case cases[] = {
      {"fatal: unable to access 'https://user:token@host/x.git/': 403",
       "fatal: unable to access 'https://***@host/x.git/': 403"},
      {"https://token@github.com/o/r and ssh://git@h:22/r",
       "https://***@github.com/o/r and ssh://***@h:22/r"},
      {"http://a:b@c@host", "http://***@host"},
      {"https://host/path@v1 and user@host:repo", "https://host/path@v1 and user@host:repo"},
      {"://x@y and plain text", "://x@y and plain text"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(scrub_url_credentials(c.text), c.scrubbed) << c.text;

  EXPECT_TRUE(refuse_git_value("main", "Remote").ok());
  EXPECT_TRUE(refuse_git_value("", "Remote").ok());
  EXPECT_EQ(refuse_git_value("--upload-pack=x", "Remote").error(), "Remote must not begin with \"-\".");
}

// Answers every request with 401 and a Basic challenge.
class UnauthorizedServer {
 public:
  UnauthorizedServer() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_.get(), 16);
    socklen_t len = sizeof a;
    ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::jthread([this](std::stop_token stop) {
      while (!stop.stop_requested()) {
        const int c = ::accept(fd_.get(), nullptr, nullptr);
        if (c < 0) return;
        char buf[4096];
        (void)::read(c, buf, sizeof buf);
        const std::string reply =
            "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\nContent-Length: 0\r\n"
            "Connection: close\r\n\r\n";
        (void)::write(c, reply.data(), reply.size());
        ::close(c);
      }
    });
  }
  ~UnauthorizedServer() {
    thread_.request_stop();
    ::shutdown(fd_.get(), SHUT_RDWR);
  }
  std::uint16_t port() const { return port_; }

 private:
  UniqueFd fd_;
  std::uint16_t port_ = 0;
  std::jthread thread_;
};

TEST(GitRunner, RemoteAskingForCredentialsFailsAtOnce) {
  Repo repo;
  UnauthorizedServer server;
  const std::string url = "http://someone:s3cret-token@127.0.0.1:" + std::to_string(server.port()) + "/r.git";
  repo.git({"remote", "add", "origin", url});
  const auto t0 = std::chrono::steady_clock::now();
  auto fetched = run_git_on_target(local_target(repo), {"fetch", "origin"});
  ASSERT_FALSE(fetched.ok());
  // Waiting on a prompt, git would be ended only by its idle limit.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, quarrow_test::half_of(process::kGitNetworkIdle));
  EXPECT_EQ(fetched.error().find("s3cret-token"), std::string::npos) << fetched.error();
  EXPECT_NE(fetched.error().find("127.0.0.1"), std::string::npos) << fetched.error();
}

}  // namespace
}  // namespace quarrow::git

namespace quarrow::git {
namespace {

// A git whose network commands (and only those) never answer: a remote that
// accepts and then says nothing. Everything else is the real git.
class SilentRemoteGit {
 public:
  SilentRemoteGit() : dir_("quarrow-silent-git"), path_("PATH", dir_.path() + ":" + real_path()) {
    quarrow_test::write_file(dir_.file("git"),
                             "#!/bin/sh\n"
                             "case \" $* \" in *\" fetch \"*|*\" pull \"*|*\" push \"*)\n"
                             "  echo $$ >> '" +
                                 dir_.file("pids") +
                                 "'; exec sleep 600;;\n"
                                 "esac\n"
                                 "exec " +
                                 real_git() + " \"$@\"\n");
    std::filesystem::permissions(dir_.file("git"), std::filesystem::perms::owner_all);
  }
  std::string pids() const { return quarrow_test::read_file(dir_.file("pids")); }

 private:
  static std::string real_path() { return std::getenv("PATH") ? std::getenv("PATH") : ""; }
  static std::string real_git() { return process::find_executable_in_path("git").value_or("/usr/bin/git"); }
  quarrow_test::TempDir dir_;
  quarrow_test::ScopedEnv path_;
};

// Fetch, pull and push run while they are not silent and until the page's
// cancel: the cancel ends each one's tree at once and says so; other git
// runs in the same repository meanwhile answer as ever.
TEST(GitRunner, NetworkRunsEndAtTheCancel) {
  using namespace std::chrono_literals;
  Repo repo;
  repo.commit("a.txt", "one\n", "first");
  const auto target = local_target(repo);
  SilentRemoteGit git;
  std::vector<std::future<Status>> runs;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"fetch", "--all"}, {"pull", "--no-edit"}, {"-c", "a.b=c", "push"}})
    runs.push_back(std::async(std::launch::async, [&, args] { return run_git_on_target(target, args); }));
  ASSERT_TRUE(quarrow_test::wait_until([&] {
    const std::string pids = git.pids();
    return std::count(pids.begin(), pids.end(), '\n') == 3;
  }));
  EXPECT_TRUE(run_git_on_target(target, {"status"}).ok()) << "a local run waited behind the network";
  for (auto& run : runs) EXPECT_EQ(run.wait_for(0ms), std::future_status::timeout);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(cancel_network_git(target), 3u);
  // Not cancelled, a silent run ends at its idle limit.
  for (auto& run : runs) {
    ASSERT_EQ(run.wait_for(quarrow_test::half_of(process::kGitNetworkIdle)), std::future_status::ready);
    const Status done = run.get();
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error(), "git was cancelled.");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, quarrow_test::half_of(process::kGitNetworkIdle));
  std::istringstream pids(git.pids());
  for (std::string pid; pids >> pid;)
    EXPECT_TRUE(quarrow_test::wait_until([&] { return !std::filesystem::exists("/proc/" + pid); }))
        << "git " << pid << " outlived its cancel";
  EXPECT_EQ(cancel_network_git(target), 0u) << "a finished run stayed registered";
}

TEST(GitRunner, NetworkCommandsAreToldByTheirSubcommand) {
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{"fetch", "--all", "--prune"}, true},
      {{"pull", "--rebase"}, true},
      {{"-c", "core.x=1", "push", "origin"}, true},
      {{"ls-remote", "origin"}, true},
      {{"remote", "update"}, true},
      {{"remote", "-v"}, false},
      {{"status", "--porcelain"}, false},
      {{"log", "--", "fetch"}, false},
      {{"-c", "core.bigFileThreshold=64m", "diff", "--numstat"}, false},
  };
  for (const auto& [args, network] : cases) {
    EXPECT_EQ(process::is_network_git(args), network) << args.front() << " " << args.back();
    EXPECT_EQ(process::git_run_bounds(args).idle(), network) << args.front() << " " << args.back();
  }
}

// A run that writes the repository finishes whatever happens to the program;
// what does not only read counts as a writer.
TEST(GitRunner, ReadersAreToldFromWritersByTheirSubcommand) {
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{"status", "--porcelain"}, true},
      {{"-c", "core.bigFileThreshold=64m", "diff", "--numstat"}, true},
      {{"--no-optional-locks", "status", "-z"}, true},
      {{"branch", "--show-current"}, true},
      {{"for-each-ref", "--format=%(refname)"}, true},
      {{"branch", "--format=%(refname:short)", "--list"}, true},
      {{"config", "--get-regexp", "^i18n"}, true},
      {{"remote", "get-url", "origin"}, true},
      {{"add", "--", "a"}, false},
      {{"checkout", "--", "a"}, false},
      {{"commit", "-m", "x"}, false},
      {{"branch", "-D", "--end-of-options", "topic"}, false},
      {{"branch", "--end-of-options", "new", "main"}, false},
      {{"remote", "add", "origin", "url"}, false},
      {{"config", "user.name", "x"}, false},
      {{"fetch", "--all"}, false},
      {{"push", "origin", "main"}, false},
      {{"stash"}, false},
      {{"stash", "list"}, true},
  };
  for (const auto& [args, reads] : cases) {
    EXPECT_EQ(process::is_read_only_git(args), reads) << args.front() << " " << args.back();
    auto spec =
        process::git_command_on_target(process::LocalTarget{"/"}, args, process::git_run_bounds(args));
    ASSERT_TRUE(spec.ok());
    // A network run ends with the program, as the user's cancel ends it.
    EXPECT_EQ(spec->finishes_after_owner, !reads && !process::is_network_git(args))
        << args.front() << " " << args.back();
    EXPECT_EQ(spec->env.at("GIT_OPTIONAL_LOCKS"), "0");
  }
}

// The folder a read names for its hooks holds none: one that came to hold a
// file (only this user could put it there) fails the read with the reason
// instead of running it, and is made again once it is empty.
TEST(GitRunner, AReadsHooksFolderHoldsNoHook) {
  Repo repo;
  repo.commit("a.txt", "one\n", "first");
  repo.commit("b.txt", "two\n", "second");
  auto folder = process::no_hooks_folder();
  ASSERT_TRUE(folder.ok()) << folder.error();
  struct stat st {};
  ASSERT_EQ(::stat(folder->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u) << "writable";

  std::filesystem::permissions(*folder, std::filesystem::perms::owner_all);
  const std::string ran = repo.top() + "/ran.log";
  const std::string hook = *folder + "/post-index-change";
  quarrow_test::write_file(hook, "#!/bin/sh\necho ran >> '" + ran + "'\n");
  std::filesystem::permissions(hook, std::filesystem::perms::owner_all);
  const auto later = std::filesystem::file_time_type::clock::now() + std::chrono::hours(1);
  for (const char* name : {"a.txt", "b.txt"}) std::filesystem::last_write_time(repo.file(name), later);
  const auto refused = run_git_output(quarrow_test::local_target(repo), {"diff", "--numstat"});
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("not empty"), std::string::npos) << refused.error();
  EXPECT_FALSE(std::filesystem::exists(ran));

  std::filesystem::remove(hook);
  const auto read = run_git_output(quarrow_test::local_target(repo), {"diff", "--numstat"});
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_TRUE(read->success) << read->stderr_text;
  ASSERT_EQ(::stat(folder->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u) << "made again writable";
}

// A read gets the read options before its subcommand and, where it diffs or
// is a status, options after it; an action the user asked for runs as written.
TEST(GitRunner, ReadsRunNoProgramOfTheRepositoryAndActionsRunAsInAShell) {
  using Args = std::vector<std::string>;
  const Args read = {"-c", "core.hooksPath=/none",    "-c", "core.fsmonitor=false",
                     "-c", "log.showSignature=false", "-c", "diff.autoRefreshIndex=false",
                     "-c", "diff.submodule=short"};
  auto with = [](Args a, const Args& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Args diffs = {"--no-ext-diff", "--no-textconv", "--ignore-submodules=dirty"};
  const struct {
    Args args;
    Args run;
  } reads[] = {
      {{"status", "--porcelain", "-z"},
       with(read, {"--no-optional-locks", "status", "--ignore-submodules=dirty", "--porcelain", "-z"})},
      {{"-c", "core.bigFileThreshold=64m", "diff", "--numstat"},
       with(with(read, {"--no-optional-locks", "-c", "core.bigFileThreshold=64m", "diff"}),
            with(diffs, {"--numstat"}))},
      {{"show", "HEAD:a.txt"},
       with(with(read, {"--no-optional-locks", "show"}), with(diffs, {"HEAD:a.txt"}))},
      {{"--no-optional-locks", "log", "-n", "1"},
       with(with(read, {"--no-optional-locks", "--no-optional-locks", "log"}), with(diffs, {"-n", "1"}))},
      {{"rev-parse", "HEAD"}, with(read, {"--no-optional-locks", "rev-parse", "HEAD"})},
      {{"branch", "--show-current"}, with(read, {"--no-optional-locks", "branch", "--show-current"})},
  };
  for (const auto& c : reads) {
    EXPECT_FALSE(process::is_git_action(c.args)) << c.args.front();
    EXPECT_EQ(process::read_only_git_args(c.args, "/none"), c.run) << c.args.front();
  }
  EXPECT_EQ(process::read_only_git_args({"rev-parse"}, "/none", {"lfs", "a.b"}),
            with(read, {"-c", "filter.lfs.clean=", "-c", "filter.lfs.smudge=", "-c",
                        "filter.lfs.process=", "-c", "filter.a.b.clean=", "-c", "filter.a.b.smudge=", "-c",
                        "filter.a.b.process=", "--no-optional-locks", "rev-parse"}));
  for (const Args& action : std::vector<Args>{{"commit", "-m", "x"},
                                              {"checkout", "main", "--"},
                                              {"add", "-A"},
                                              {"reset", "HEAD", "--", "a"},
                                              {"merge", "side"},
                                              {"-c", "x=1", "pull", "--rebase"},
                                              {"push", "origin"},
                                              {"fetch"},
                                              {"rm", "--cached", "a"}})
    EXPECT_TRUE(process::is_git_action(action)) << action.front();

  // Which reads compare the work tree's files with the index (and so would
  // run a clean filter): those get the repository's filters emptied.
  EXPECT_TRUE(process::git_read_reads_work_tree({"status", "--porcelain"}));
  EXPECT_TRUE(process::git_read_reads_work_tree({"-c", "a=b", "diff", "--numstat"}));
  EXPECT_TRUE(process::git_read_reads_work_tree({"diff-index", "HEAD"}));
  EXPECT_FALSE(process::git_read_reads_work_tree({"diff", "--cached", "--numstat"}));
  EXPECT_FALSE(process::git_read_reads_work_tree({"diff-index", "--cached", "HEAD"}));
  EXPECT_FALSE(process::git_read_reads_work_tree({"log", "-p"}));

  // Only the drivers the repository's own config defines; the user's own
  // (global, system) ones stay, as git-lfs's does.
  const std::string listing = std::string("local\0filter.trap.clean\0local\0filter.trap.smudge\0", 49) +
                              std::string("global\0filter.lfs.clean\0worktree\0filter.a.b.process\0", 52);
  EXPECT_EQ(process::repository_filter_drivers(listing), (Args{"trap", "a.b"}));
  EXPECT_TRUE(process::repository_filter_drivers("").empty());
}

}  // namespace
}  // namespace quarrow::git
