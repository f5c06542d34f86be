#pragma once
// A private X server for one test. Xvfb takes the first free display itself
// and writes its number to a pipe once it accepts clients (-displayfd), so
// runs side by side never pick the same number or wait on another's socket.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "support/temp_dir.hpp"

namespace quarrow_test {

class Xvfb {
 public:
  // Starts `program` (Xvfb's path) with one screen of `screen` (WxHxD);
  // `ok()` tells whether it serves, `error()` why not.
  explicit Xvfb(const std::string& program, const std::string& screen = "1280x900x24")
      : scratch_("quarrow-xvfb") {
    start(program, screen);
  }
  ~Xvfb() { stop(); }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  bool ok() const { return !display_.empty(); }
  // ":N", empty when the server did not start.
  const std::string& display() const { return display_; }
  const std::string& error() const { return error_; }
  // What the server wrote so far.
  std::string log() const { return read_file(scratch_.file("xvfb.log")); }

  // Ends the server (its clients with it); waits for it a limited time.
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    if (!reaped_within(std::chrono::seconds(10))) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

 private:
  void start(const std::string& program, const std::string& screen) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
      error_ = "pipe failed";
      return;
    }
    const std::string log = scratch_.file("xvfb.log");
    const int log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const char* argv[] = {program.c_str(), "-displayfd", "3",   "-screen", "0",
                          screen.c_str(),  "-nolisten",  "tcp", nullptr};
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(null_fd, 0);
      ::dup2(log_fd, 1);
      ::dup2(log_fd, 2);
      // dup2 onto itself would keep close-on-exec.
      if (ready[1] == 3)
        ::fcntl(3, F_SETFD, 0);
      else
        ::dup2(ready[1], 3);
      ::execv(argv[0], const_cast<char* const*>(argv));
      ::_exit(127);
    }
    ::close(ready[1]);
    ::close(log_fd);
    ::close(null_fd);
    if (pid_ < 0) {
      ::close(ready[0]);
      error_ = "fork failed";
      return;
    }
    // The number and a newline come once the server listens; the end of the
    // pipe first means it exited. A loaded machine may take a while.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (number.find('\n') == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{ready[0], POLLIN, 0};
      const int n = ::poll(&p, 1, static_cast<int>(left.count()));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      char buf[32];
      const ssize_t got = ::read(ready[0], buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      number.append(buf, static_cast<std::size_t>(got));
    }
    ::close(ready[0]);
    if (number.find('\n') == std::string::npos) {
      error_ = "Xvfb did not start: " + read_file(log);
      stop();
      return;
    }
    display_ = ":" + number.substr(0, number.find('\n'));
  }

  bool reaped_within(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    do {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }

  TempDir scratch_;
  pid_t pid_ = -1;
  std::string display_;
  std::string error_;
};

}  // namespace quarrow_test
