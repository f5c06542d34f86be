#pragma once
// Running the built programs as their own processes: any child with its
// streams captured, and quarrow-invoke on a private data directory, HOME and
// XDG_DATA_HOME, the way the page's calls reach the dispatcher. A test that
// needs a program the build did not make fails; it is never skipped.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/build_paths.hpp"
#include "support/temp_dir.hpp"

namespace quarrow_test {

struct ChildRun {
  int exit_code = -1;
  std::string out;
  std::string err;
  long max_rss_kib = 0;  // the largest resident set the child reached
};

// `argv` and this process's environment with `env`'s changes (nullopt
// removes a variable), as execve takes them; prepared before a fork.
class ExecVectors {
 public:
  ExecVectors(const std::vector<std::string>& argv,
              const std::map<std::string, std::optional<std::string>>& env)
      : argv_text_(argv) {
    for (char** e = environ; *e; ++e) {
      const std::string entry(*e);
      if (!env.count(entry.substr(0, entry.find('=')))) env_text_.push_back(entry);
    }
    for (const auto& [k, v] : env)
      if (v) env_text_.push_back(k + "=" + *v);
    for (auto& e : env_text_) envp_.push_back(e.data());
    envp_.push_back(nullptr);
    for (auto& a : argv_text_) args_.push_back(a.data());
    args_.push_back(nullptr);
  }
  ExecVectors(const ExecVectors&) = delete;
  ExecVectors& operator=(const ExecVectors&) = delete;
  char* const* args() const { return args_.data(); }
  char* const* envp() const { return envp_.data(); }

 private:
  std::vector<std::string> argv_text_;
  std::vector<std::string> env_text_;
  std::vector<char*> args_;
  std::vector<char*> envp_;
};

// Runs `argv` with the environment changes (nullopt removes a variable),
// capturing both streams through files in `scratch`; `input` is its standard
// input (empty when none). Everything the child needs is prepared before the
// fork, so the child only calls exec-safe code.
inline ChildRun run_child(const std::vector<std::string>& argv,
                          const std::map<std::string, std::optional<std::string>>& env,
                          const std::string& scratch, const std::optional<std::string>& cwd = std::nullopt,
                          const std::optional<std::string>& input = std::nullopt) {
  const std::string out_path = scratch + "/child.out";
  const std::string err_path = scratch + "/child.err";
  const std::string in_path = scratch + "/child.in";
  write_file(in_path, input.value_or(""));
  const ExecVectors exec(argv, env);
  const int out_fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int in_fd = ::open(in_path.c_str(), O_RDONLY | O_CLOEXEC);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (cwd && ::chdir(cwd->c_str()) != 0) ::_exit(126);
    ::dup2(in_fd, 0);
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    ::execve(exec.args()[0], exec.args(), exec.envp());
    ::_exit(127);
  }
  ::close(out_fd);
  ::close(err_fd);
  ::close(in_fd);
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  ChildRun run;
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.max_rss_kib = usage.ru_maxrss;
  run.out = read_file(out_path);
  run.err = read_file(err_path);
  return run;
}

// A program found on PATH, as an absolute path; empty when there is none.
inline std::string program_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "";
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::string dir = rest.substr(0, colon);
    rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
    if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
  }
  return {};
}

// A program left running beside the test, in a process group of its own and
// with its streams on /dev/null; the group is killed and the program reaped
// when the handle goes.
class BackgroundChild {
 public:
  BackgroundChild(const std::vector<std::string>& argv,
                  const std::map<std::string, std::optional<std::string>>& env) {
    const ExecVectors exec(argv, env);
    const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      // A test ended by a signal runs no destructor: the program goes with it all the same.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      for (int fd = 0; fd < 3; ++fd) ::dup2(null_fd, fd);
      ::execve(exec.args()[0], exec.args(), exec.envp());
      ::_exit(127);
    }
    if (pid_ > 0) ::setpgid(pid_, pid_);  // also here: the kill may come before the child's own call
    ::close(null_fd);
  }
  ~BackgroundChild() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  BackgroundChild(const BackgroundChild&) = delete;
  BackgroundChild& operator=(const BackgroundChild&) = delete;

  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// The path of a program of the build (build/bin/<name>); the calling test
// fails when the build did not make it.
inline std::string built_program(const std::string& name) {
  const std::string path = quarrow_test::bin_dir() + "/" + name;
  if (::access(path.c_str(), X_OK) != 0) ADD_FAILURE() << path << " is not built: run scripts/build first";
  return path;
}

// quarrow-invoke over a private folder: data/ is QUARROW_DATA_DIR, home/ is
// HOME, share/ is XDG_DATA_HOME, and project/ the working directory.
class QuarrowInvoke {
 public:
  QuarrowInvoke() : root_("quarrow-invoke") {
    for (const char* dir : {"data", "home", "share", "project"})
      std::filesystem::create_directories(root_.file(dir));
    env_ = {{"QUARROW_DATA_DIR", root_.file("data")},
            {"HOME", root_.file("home")},
            {"XDG_DATA_HOME", root_.file("share")}};
  }

  // quarrow-invoke with these arguments; `input` is its standard input.
  ChildRun run(std::vector<std::string> args, const std::optional<std::string>& input = std::nullopt) const {
    args.insert(args.begin(), built_program("quarrow-invoke"));
    return run_child(args, env_, root_.path(), root_.file("project"), input);
  }
  ChildRun call(const std::string& name, const std::string& json) const { return run({name, json}); }

  const std::string& root() const { return root_.path(); }
  std::string data_dir() const { return root_.file("data"); }
  std::string project_dir() const { return root_.file("project"); }
  std::string xdg_data_home() const { return root_.file("share"); }
  // Further changes of the environment (nullopt removes a variable).
  std::map<std::string, std::optional<std::string>>& env() { return env_; }

 private:
  TempDir root_;
  std::map<std::string, std::optional<std::string>> env_;
};

}  // namespace quarrow_test
