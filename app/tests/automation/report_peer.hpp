#pragma once
// A loopback mail or web peer of fixtures/report_peers.py (Debian's aiosmtpd
// with AUTH, bare listeners, small HTTP endpoints), and the decoded parts of
// a mail it received.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "chat/image_attachments.hpp"
#include "process/child_process.hpp"
#include "support/build_paths.hpp"
#include "support/temp_dir.hpp"

namespace quarrow_test {

namespace qp = quarrow::process;

// A port nobody listens on at `host` right now.
inline std::uint16_t free_port(const std::string& host) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  ::inet_pton(AF_INET, host.c_str(), &a.sin_addr);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// One peer of fixtures/report_peers.py, stopped with the scope.
class ReportPeer {
 public:
  ReportPeer(const std::string& mode, const std::string& host, std::uint16_t port = 0)
      : host_(host), port_(port ? port : free_port(host)), log_(dir_.file("peer.log")) {
    qp::LaunchSpec spec;
    spec.program = "/usr/bin/python3";
    spec.args = {quarrow_test::source_dir() + "/app/tests/automation/fixtures/report_peers.py", mode, host,
                 std::to_string(port_), log_};
    spec.stdin_mode = qp::Stdio::Pipe;
    spec.stderr_mode = qp::Stdio::Null;
    auto child = qp::spawn_child(spec);
    if (!child) {
      ADD_FAILURE() << child.error();
      return;
    }
    child_ = std::move(*child);
    std::string out;
    char buffer[64];
    while (out.find("ready") == std::string::npos) {
      pollfd p{child_.stdout_fd.get(), POLLIN, 0};
      if (::poll(&p, 1, 10000) <= 0) break;
      const ssize_t n = ::read(child_.stdout_fd.get(), buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_NE(out.find("ready"), std::string::npos) << mode << " peer did not start (python3-aiosmtpd?)";
  }
  ~ReportPeer() {
    if (child_.process) {
      child_.process->signal_group(SIGKILL);
      (void)child_.process->wait();
    }
  }
  std::uint16_t port() const { return port_; }
  std::string log() const { return read_file(log_); }
  std::string messages() const { return read_file(log_ + ".msg"); }

 private:
  quarrow_test::TempDir dir_{"quarrow-report-peer"};
  std::string host_;
  std::uint16_t port_;
  std::string log_;
  qp::SpawnedChild child_;
};

// The body of the part of `type` in a raw message, decoded.
inline std::string part_of(const std::string& message, const std::string& type) {
  const std::size_t at = message.find("Content-Type: " + type);
  const std::size_t start = message.find("\r\n\r\n", at) + 4;
  std::string encoded = message.substr(start, message.find("--", start) - start);
  std::erase_if(encoded, [](char c) { return c == '\r' || c == '\n'; });
  return quarrow::chat::base64_decode(encoded).value_or("(not base64)");
}

}  // namespace quarrow_test
