#include "shell/system_open.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

extern char** environ;

namespace quarrow::shell {

namespace {

// Reaps the openers it was handed, so no zombie stays behind; its one thread
// stops with the program (an opener still running then is left to init).
class OpenerReaper {
 public:
  static OpenerReaper& instance() {
    static OpenerReaper reaper;
    return reaper;
  }
  void watch(pid_t pid) {
    std::lock_guard lock(mutex_);
    pids_.push_back(pid);
    cv_.notify_one();
  }

 private:
  OpenerReaper() : thread_([this](std::stop_token stop) { run(stop); }) {}
  void run(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
      std::erase_if(pids_, [](pid_t pid) {
        int status = 0;
        const pid_t got = waitpid(pid, &status, WNOHANG);
        return got == pid || (got < 0 && errno != EINTR);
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

}  // namespace

Status open_with_system(const std::string& target) {
  if (target.empty() || target.front() == '-')
    return make_error("refusing to open an address that looks like an option");
  std::string program = "xdg-open";
  std::string arg = target;
  char* argv[] = {program.data(), arg.data(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (rc != 0) return make_error(std::string("cannot start xdg-open: ") + std::strerror(rc));
  OpenerReaper::instance().watch(pid);
  return {};
}

}  // namespace quarrow::shell
