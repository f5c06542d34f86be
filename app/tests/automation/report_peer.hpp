#pragma once
// A loopback mail or web peer of fixtures/report_peers.py (Debian's aiosmtpd
// with AUTH, bare listeners, small HTTP endpoints), and the decoded parts of
// a mail it received.

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "chat/image_attachments.hpp"
#include "process/child_process.hpp"
#include "support/build_paths.hpp"
#include "support/temp_dir.hpp"

namespace quarrow_test {

namespace qp = quarrow::process;

// One peer of fixtures/report_peers.py, stopped with the scope. Without a
// port it listens on the one the system hands out.
class ReportPeer {
 public:
  ReportPeer(const std::string& mode, const std::string& host, std::uint16_t port = 0)
      : ReportPeer(mode, host, port, true) {}

  // A peer on `port` (a number the client treats apart) at the first address
  // of 127.0.0.3 to 127.0.0.199 where no other run on this machine holds it.
  static std::unique_ptr<ReportPeer> on_fixed_port(const std::string& mode, std::uint16_t port) {
    for (int last = 3; last < 200; ++last) {
      std::unique_ptr<ReportPeer> peer(new ReportPeer(mode, "127.0.0." + std::to_string(last), port, false));
      if (peer->port_ != 0) return peer;
      if (!peer->in_use_) break;
    }
    ADD_FAILURE() << mode << " peer found no free address for port " << port;
    return nullptr;
  }

  ~ReportPeer() {
    if (child_.process) {
      child_.process->signal_group(SIGKILL);
      (void)child_.process->wait();
    }
  }
  const std::string& host() const { return host_; }
  std::uint16_t port() const { return port_; }
  std::string log() const { return read_file(log_); }
  std::string messages() const { return read_file(log_ + ".msg"); }

 private:
  ReportPeer(const std::string& mode, const std::string& host, std::uint16_t port, bool must_start)
      : host_(host), log_(dir_.file("peer.log")) {
    qp::LaunchSpec spec;
    spec.program = "/usr/bin/python3";
    spec.args = {quarrow_test::source_dir() + "/app/tests/automation/fixtures/report_peers.py", mode, host,
                 std::to_string(port), log_};
    spec.stdin_mode = qp::Stdio::Pipe;
    spec.stderr_mode = qp::Stdio::Null;
    auto child = qp::spawn_child(spec);
    if (!child) {
      ADD_FAILURE() << child.error();
      return;
    }
    child_ = std::move(*child);
    // "ready PORT", or "in use" when another program holds a given port.
    std::string out;
    char buffer[64];
    while (out.find('\n') == std::string::npos) {
      pollfd p{child_.stdout_fd.get(), POLLIN, 0};
      if (::poll(&p, 1, 30000) <= 0) break;
      const ssize_t n = ::read(child_.stdout_fd.get(), buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    if (out.rfind("ready ", 0) == 0) {
      port_ = static_cast<std::uint16_t>(std::stoi(out.substr(6)));
      return;
    }
    in_use_ = out.rfind("in use", 0) == 0;
    if (must_start || !in_use_) ADD_FAILURE() << mode << " peer did not start (python3-aiosmtpd?): " << out;
  }

  quarrow_test::TempDir dir_{"quarrow-report-peer"};
  std::string host_;
  std::uint16_t port_ = 0;
  bool in_use_ = false;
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
