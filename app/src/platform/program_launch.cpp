#include "platform/program_launch.hpp"

#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

#include "platform/child_reaper.hpp"
#include "platform/nul_text.hpp"
#include "platform/os_error.hpp"
#include "platform/unique_fd.hpp"

extern char** environ;

namespace quarrow {

namespace {

// Reaps the programs it was handed, so no zombie stays behind; its one thread
// stops with this program (one still running then is left to init).
class ProgramReaper {
 public:
  static ProgramReaper& instance() {
    static ProgramReaper reaper;
    return reaper;
  }
  void watch(pid_t pid) {
    std::lock_guard lock(mutex_);
    pids_.push_back(pid);
    cv_.notify_one();
  }

 private:
  ProgramReaper() : thread_([this](std::stop_token stop) { run(stop); }) {}
  void run(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
      std::erase_if(pids_, [](pid_t pid) {
        const pid_t got = ::waitpid(pid, nullptr, WNOHANG);
        const bool gone = got == pid || (got < 0 && errno != EINTR);
        if (gone) child_reaped(pid);
        return gone;
      });
      if (pids_.empty()) {
        cv_.wait(lock, stop, [&] { return !pids_.empty(); });
      } else {
        cv_.wait_for(lock, stop, std::chrono::milliseconds(200), [] { return false; });
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable_any cv_;
  std::vector<pid_t> pids_;
  std::jthread thread_;  // last: started once everything it uses exists
};

// Waits up to `wait` for `pid`; true with `status` filled when it ended.
bool wait_briefly(pid_t pid, std::chrono::milliseconds wait, int& status) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  for (;;) {
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) return true;
    if (got < 0 && errno != EINTR) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    const int step = static_cast<int>(std::min<long long>(left.count(), pidfd ? left.count() : 20));
    if (pidfd) {
      pollfd p{pidfd.get(), POLLIN, 0};
      (void)::poll(&p, 1, step);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(step));
    }
  }
}

}  // namespace

std::string ProgramLaunch::status_text() const {
  if (exit_signal) return "terminated by signal " + std::to_string(*exit_signal);
  return "exit code " + std::to_string(exit_code.value_or(0));
}

ProgramLaunch launch_program(const std::string& program, const std::vector<std::string>& args,
                             const std::optional<std::vector<std::string>>& env,
                             std::chrono::milliseconds wait) {
  bool nul = holds_nul(program);
  for (const auto& text : args) nul = nul || holds_nul(text);
  for (const auto& text : env.value_or(std::vector<std::string>{})) nul = nul || holds_nul(text);
  if (nul) {
    ProgramLaunch refused;
    refused.start_errno = EINVAL;
    refused.start_error = kNulInPathMessage;
    return refused;
  }
  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  // It is the user's program: quitting leaves it, and what it starts, be.
  std::vector<std::string> env_text;
  if (env) {
    env_text = *env;
  } else {
    for (char** e = environ; e && *e; ++e) env_text.emplace_back(*e);
  }
  env_text.push_back(std::string(kOpenedProgramVariable) + "=1");
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A group of its own: a signal sent to this program's group never reaches it.
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t all;
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // Only the standard streams go along: the program outlives this one, and a
  // descriptor of ours (a socket of the page server) would live on in it.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  int rc = 0;
  {
    // Named as this program's own before the orphans' reaper can take it.
    ChildBeingStarted named;
    // A bare name is looked up on this program's PATH.
    rc = posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
    if (rc == 0) named.started(pid);
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ProgramLaunch out;
  if (rc != 0) {
    out.start_errno = rc;
    out.start_error = os_error_text(rc);
    return out;
  }
  int status = 0;
  if (!wait_briefly(pid, wait, status)) {
    ProgramReaper::instance().watch(pid);
    return out;
  }
  child_reaped(pid);
  if (WIFSIGNALED(status)) {
    out.exit_signal = WTERMSIG(status);
  } else {
    out.exit_code = WEXITSTATUS(status);
  }
  return out;
}

ProgramLaunch open_with_desktop(const std::string& target, std::chrono::milliseconds wait) {
  if (target.empty() || target.front() == '-') {
    ProgramLaunch refused;
    refused.start_errno = EINVAL;
    refused.start_error = "refusing to open an address that looks like an option";
    return refused;
  }
  return launch_program("xdg-open", {target}, std::nullopt, wait);
}

}  // namespace quarrow
