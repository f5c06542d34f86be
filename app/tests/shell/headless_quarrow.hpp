#pragma once
// The real program, as `quarrow --headless`, on private folders under `root`:
// data/ is QUARROW_DATA_DIR, home/ HOME and xdg/ XDG_DATA_HOME; `open_files`
// is the descriptor limit it starts with; `env` adds to its environment.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "support/programs.hpp"

namespace quarrow_test {

class HeadlessQuarrow {
 public:
  explicit HeadlessQuarrow(const std::filesystem::path& root, std::vector<std::string> args = {"--headless"},
                           std::optional<rlimit> open_files = std::nullopt,
                           const std::map<std::string, std::string>& env = {}) {
    std::string bin = built_program("quarrow");
    if (!std::filesystem::exists(bin)) return;
    std::vector<std::string> argv{bin};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // A test ended by a signal runs no destructor: the program goes with it all the same.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      dup2(out[1], 1);
      close(out[0]);
      setenv("HOME", (root / "home").c_str(), 1);
      setenv("QUARROW_DATA_DIR", (root / "data").c_str(), 1);
      setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      if (open_files && setrlimit(RLIMIT_NOFILE, &*open_files) != 0) _exit(126);
      execv(raw[0], raw.data());
      _exit(127);
    }
    close(out[1]);
    out_fd_ = out[0];
    url_ = next_address();
    auto at = url_.find("://");
    if (at == std::string::npos) return;
    auto slash = url_.find('/', at + 3);
    host_ = url_.substr(at + 3, slash - at - 3);
    port_ = static_cast<std::uint16_t>(std::stoi(host_.substr(host_.rfind(':') + 1)));
  }
  ~HeadlessQuarrow() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0) close(out_fd_);
  }
  HeadlessQuarrow(const HeadlessQuarrow&) = delete;
  HeadlessQuarrow& operator=(const HeadlessQuarrow&) = delete;

  // The address of the next "Quarrow listening on" line; empty when the output ends first.
  std::string next_address() {
    std::string line;
    char c;
    while (read(out_fd_, &c, 1) == 1) {
      if (c != '\n') {
        line += c;
        continue;
      }
      auto at = line.find("http://");
      if (line.find("Quarrow listening on ") != std::string::npos && at != std::string::npos)
        return line.substr(at);
      line.clear();
    }
    return {};
  }
  // SIGTERM, then the exit status; -1 when it did not stop within `limit`.
  int terminate(std::chrono::milliseconds limit) {
    kill(pid_, SIGTERM);
    auto until = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }
  // SIGKILL, as a crash or the user's kill -9 ends it, and its end reaped.
  void kill_now() {
    if (pid_ <= 0 || exited_) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    exited_ = true;
  }
  bool started() const { return port_ != 0; }
  bool running() {
    if (exited_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) exited_ = true;
    return !exited_;
  }
  pid_t pid() const { return pid_; }
  std::uint16_t port() const { return port_; }
  const std::string& host() const { return host_; }  // "ADDRESS:PORT"
  const std::string& url() const { return url_; }

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  bool exited_ = false;
  std::string url_;
  std::string host_;
  std::uint16_t port_ = 0;
};

}  // namespace quarrow_test
