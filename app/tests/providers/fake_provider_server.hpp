#pragma once
// A fake model provider: fake_provider.py on 127.0.0.1, its port chosen by
// the system, its replies set by route, and every request it received
// readable back. Tests use FakeProvider (fake_provider.hpp); benchmarks use
// this class directly.

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "platform/unique_fd.hpp"
#include "process/child_process.hpp"
#include "records/json_text.hpp"
#include "support/build_paths.hpp"
#include "support/temp_dir.hpp"

namespace quarrow_test {

using Json = quarrow::records::Json;

class FakeProviderServer {
 public:
  // With a certificate and key it speaks TLS.
  explicit FakeProviderServer(const std::string& cert = "", const std::string& key = "") {
    routes_ = dir_.file("routes.json");
    log_ = dir_.file("requests.jsonl");
    write_file(routes_, "{}");
    write_file(log_, "");
    quarrow::process::LaunchSpec spec;
    spec.program = "/usr/bin/python3";
    spec.args = {quarrow_test::source_dir() + "/app/tests/providers/fake_provider.py", routes_, log_};
    if (!cert.empty()) spec.args.insert(spec.args.end(), {cert, key});
    spec.stderr_mode = quarrow::process::Stdio::Inherit;
    auto started = quarrow::process::spawn_child(spec);
    if (!started.ok()) {
      error_ = "fake provider did not start: " + started.error();
      return;
    }
    process_ = started->process;
    stdout_ = std::move(started->stdout_fd);
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{stdout_.get(), POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char buf[64];
      const ssize_t n = ::read(stdout_.get(), buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<std::size_t>(n));
    }
    if (line.rfind("PORT ", 0) == 0) port_ = std::stoi(line.substr(5));
    if (port_ == 0) error_ = "fake provider gave no port: " + line;
  }
  ~FakeProviderServer() {
    if (process_) process_->kill_tree();
    if (process_) (void)process_->wait();
  }
  FakeProviderServer(const FakeProviderServer&) = delete;
  FakeProviderServer& operator=(const FakeProviderServer&) = delete;

  // Why it did not start; empty when it runs.
  const std::string& error() const { return error_; }
  int port() const { return port_; }
  std::string origin(const std::string& scheme = "http") const {
    return scheme + "://127.0.0.1:" + std::to_string(port_);
  }
  std::string url(const std::string& path) const { return origin() + path; }

  // "GET /v1/models" and the reply: status, headers, body, body_hex,
  // delay_ms, gate, chunks, chunk_delay_ms, sse.
  void route(const std::string& key, Json reply) {
    routes_json_[key] = std::move(reply);
    write_file(routes_ + ".new", routes_json_.dump());
    std::rename((routes_ + ".new").c_str(), routes_.c_str());
  }
  void reply(const std::string& key, int status, const std::string& body, Json headers = Json::object()) {
    route(key, Json{{"status", status}, {"body", body}, {"headers", std::move(headers)}});
  }

  std::vector<Json> requests() const {
    std::vector<Json> out;
    std::istringstream lines(read_file(log_));
    for (std::string line; std::getline(lines, line);)
      if (!line.empty()) out.push_back(Json::parse(line));
    return out;
  }
  void clear_requests() { write_file(log_, ""); }
  // A file the caller creates to let a gated reply go.
  std::string gate_path(const std::string& name) const { return dir_.file(name); }

 private:
  TempDir dir_;
  std::string routes_;
  std::string log_;
  Json routes_json_ = Json::object();
  quarrow::process::ProcessHandlePtr process_;
  quarrow::UniqueFd stdout_;
  int port_ = 0;
  std::string error_;
};

}  // namespace quarrow_test
