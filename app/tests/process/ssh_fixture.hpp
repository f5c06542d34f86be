#pragma once
// A private sshd on 127.0.0.1 for one test process: its own host key, config,
// authorized key and free port; an `ssh` first on PATH that only adds this
// server's known-hosts file. As root it also keeps test accounts whose login
// shells are fish and tcsh.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "peers/test_run_bounds.hpp"
#include "process/child_process.hpp"
#include "process/ssh_command.hpp"
#include "support/temp_dir.hpp"

namespace quarrow::test {

namespace fs = std::filesystem;

inline int run_quiet(const std::string& program, std::vector<std::string> args) {
  process::LaunchSpec spec;
  spec.program = program;
  spec.args = std::move(args);
  auto r = process::run_to_completion(spec, quarrow_test::kTestRun);
  return r.ok() ? r->exit_code : -1;
}

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A loopback port free at this moment, for a server that must be told its
// port; the caller retries when another program takes it first.
inline std::uint16_t free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// Serialises the account set-up and password changes of parallel test processes.
class AccountLock {
 public:
  AccountLock() : fd_(::open("/tmp/quarrow-ssh-test-accounts.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    ::flock(fd_.get(), LOCK_EX);
  }
  ~AccountLock() { ::flock(fd_.get(), LOCK_UN); }

 private:
  quarrow::UniqueFd fd_;
};

struct TestAccount {
  std::string name;
  std::string shell;
};

inline const TestAccount kFishAccount{"quarrowsshfish", "/usr/bin/fish"};
inline const TestAccount kTcshAccount{"quarrowsshtcsh", "/usr/bin/tcsh"};

class SshServer {
  quarrow_test::TempDir scratch_{"quarrow-sshd"};  // removed after the server stopped

 public:
  std::string skip_reason;
  fs::path dir;
  std::uint16_t port = 0;
  std::string user;  // the account running the tests
  std::string user_key;
  bool root = ::geteuid() == 0;

  // `shared_connection`: every ssh of the test rides one connection to the
  // server (ssh's own multiplexing) instead of a handshake each. For tests of
  // what remote commands answer, not of how the connection starts or ends.
  // `login_shell`: the test account's sessions see it as $SHELL, as a host
  // where that is the user's shell (its files in the private home).
  explicit SshServer(bool shared_connection = false, std::string login_shell = {})
      : shared_(shared_connection), login_shell_(std::move(login_shell)) {
    if (::access("/usr/sbin/sshd", X_OK) != 0 || !process::find_executable_in_path("ssh")) {
      skip_reason = "openssh-server or openssh-client is not installed";
      return;
    }
    dir = scratch_.path();
    ::chmod(dir.c_str(), 0755);
    user = ::getpwuid(::geteuid())->pw_name;
    user_key = (dir / "user_key").string();
    run_quiet("ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", (dir / "host_key").string()});
    run_quiet("ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", user_key});
    fs::copy_file(user_key + ".pub", dir / "authorized_keys");
    ::chmod((dir / "authorized_keys").c_str(), 0644);
    if (root) {
      ::mkdir("/run/sshd", 0755);
      prepare_accounts();
    }
    fs::create_directory(dir / "home");
    // sshd must be told its port: another program may take a free one first,
    // so a start whose bind fails tries the next. Its log says when it listens.
    for (int attempt = 0; attempt < 20 && !server_ && skip_reason.empty(); ++attempt) start_sshd();
    if (!server_ && skip_reason.empty()) skip_reason = "sshd found no free port";
    if (!server_) return;

    // ssh reads known hosts from the passwd home; the wrapper points it at ours.
    const std::string host_pub = slurp(dir / "host_key.pub");
    std::ofstream(dir / "known_hosts") << "[127.0.0.1]:" << port << " " << host_pub;
    fs::create_directory(dir / "bin");
    const auto wrapper = dir / "bin" / "ssh";
    const std::string shared =
        shared_connection
            ? " -o ControlMaster=auto -o ControlPath=" + (dir / "mux-%C").string() + " -o ControlPersist=60"
            : "";
    std::ofstream(wrapper) << "#!/bin/sh\nexec /usr/bin/ssh -F /dev/null -o UserKnownHostsFile="
                           << (dir / "known_hosts").string() << " -o GlobalKnownHostsFile=/dev/null" << shared
                           << " \"$@\"\n";
    ::chmod(wrapper.c_str(), 0755);
    const char* path = std::getenv("PATH");
    old_path_ = path ? path : "";
    ::setenv("PATH", ((dir / "bin").string() + ":" + old_path_).c_str(), 1);
  }

  ~SshServer() {
    // The shared connection's master lives apart from the test: ended first.
    if (shared_ && server_)
      run_quiet("/usr/bin/ssh", {"-F", "/dev/null", "-o", "ControlPath=" + (dir / "mux-%C").string(), "-p",
                                 std::to_string(port), "-O", "exit", "-l", user, "127.0.0.1"});
    if (server_) {
      server_->signal_group(SIGTERM);
      (void)server_->wait();
    }
    if (!old_path_.empty()) ::setenv("PATH", old_path_.c_str(), 1);
  }

  process::SshConnectionConfig key_login(const std::string& account) const {
    process::SshConnectionConfig e;
    e.host = "127.0.0.1";
    e.port = port;
    e.username = account;
    e.auth_mode = "identityFile";
    e.identity_file = user_key;
    return e;
  }

  // Gives the account a fresh random password for the life of the object and
  // takes it away afterwards; other test processes wait meanwhile.
  class PasswordGrant {
   public:
    PasswordGrant(const std::string& account) : account_(account) {
      std::random_device rd;
      const char* chars = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789 %&'\"!$";
      for (int i = 0; i < 20; ++i) password += chars[rd() % 64];
      process::LaunchSpec spec;
      spec.program = "chpasswd";
      spec.stdin_mode = process::Stdio::Pipe;
      auto child = process::spawn_child(spec);
      if (!child.ok()) return;
      const std::string line = account + ":" + password + "\n";
      (void)!::write(child->stdin_fd.get(), line.data(), line.size());
      child->stdin_fd.reset();
      ok = child->process->wait().value_or(1) == 0;
    }
    ~PasswordGrant() { run_quiet("usermod", {"-p", "*", account_}); }
    std::string password;
    bool ok = false;

   private:
    AccountLock lock_;
    std::string account_;
  };

 private:
  static void prepare_accounts() {
    AccountLock lock;
    for (const auto& a : {kFishAccount, kTcshAccount}) {
      if (::getpwnam(a.name.c_str())) continue;
      run_quiet("useradd", {"-m", "-s", a.shell, a.name});
      // "*": no password login, but not locked, so key logins work with UsePAM no.
      run_quiet("usermod", {"-p", "*", a.name});
    }
  }

  void start_sshd() {
    port = free_loopback_port();
    const auto log = dir / "sshd.log";
    fs::remove(log);
    std::ofstream(dir / "sshd_config")
        << "ListenAddress 127.0.0.1\nPort " << port << "\nHostKey " << (dir / "host_key").string()
        << "\nPidFile " << (dir / "sshd.pid").string()
        << "\nUsePAM no\nPubkeyAuthentication yes\nPasswordAuthentication yes\n"
        << "KbdInteractiveAuthentication no\nPermitRootLogin prohibit-password\n"
        << "AuthorizedKeysFile " << (dir / "authorized_keys").string() << "\nStrictModes no\nAllowUsers "
        << user << " " << kFishAccount.name << " " << kTcshAccount.name
        << "\n"
        // The test account's sessions get a home of their own: its real start-up
        // files stay unread (their output would mix into the texts the tests
        // compare) and nothing a remote command does lands in the real home.
        << "Match User " << user << "\n  SetEnv HOME=" << (dir / "home").string()
        << (login_shell_.empty() ? "" : " SHELL=" + login_shell_) << "\n";
    process::LaunchSpec sshd;
    sshd.program = "/usr/sbin/sshd";
    sshd.args = {"-D", "-E", log.string(), "-f", (dir / "sshd_config").string()};
    sshd.stdout_mode = process::Stdio::Null;
    sshd.stderr_mode = process::Stdio::Null;
    auto started = process::spawn_child(sshd);
    if (!started.ok()) {
      skip_reason = "sshd did not start: " + started.error();
      return;
    }
    // A loaded machine may take a while to start it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      // Read after the check, so the log holds all an ended sshd wrote.
      const bool ended = started->process->try_wait().value_or(std::nullopt).has_value();
      const std::string text = slurp(log);
      if (text.find("Server listening on 127.0.0.1 port " + std::to_string(port)) != std::string::npos) {
        server_ = started->process;
        return;
      }
      if (text.find("Address already in use") != std::string::npos) break;
      if (ended) {
        skip_reason = "sshd ended: " + text;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    started->process->signal_group(SIGKILL);
    (void)started->process->wait();
    if (std::chrono::steady_clock::now() >= deadline) skip_reason = "sshd did not listen: " + slurp(log);
  }

  process::ProcessHandlePtr server_;
  std::string old_path_;
  bool shared_ = false;
  std::string login_shell_;
};

}  // namespace quarrow::test
