#pragma once
// quarrow-invoke --session driven line by line, as the page drives the core:
// commands go in while the earlier ones still run, and every printed line
// (answers and events) is kept in order for the test to wait on and read.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "process/child_process.hpp"
#include "process/jsonrpc.hpp"
#include "support/programs.hpp"

namespace quarrow_test::peers {

class InvokeSession {
 public:
  using Json = nlohmann::json;

  // `env`: the changes of the environment (QuarrowInvoke::env() and the
  // offline HOME's); `cwd`: the core's working folder; `wrapper`: a program
  // and its arguments that run the core (its path and "--session" follow them).
  InvokeSession(const std::map<std::string, std::optional<std::string>>& env, const std::string& cwd,
                const std::vector<std::string>& wrapper = {}) {
    quarrow::process::LaunchSpec spec;
    spec.program = built_program("quarrow-invoke");
    spec.args = {"--session"};
    if (!wrapper.empty()) {
      spec.args.insert(spec.args.begin(), spec.program);
      spec.args.insert(spec.args.begin(), wrapper.begin() + 1, wrapper.end());
      spec.program = wrapper.front();
    }
    spec.cwd = cwd;
    spec.env = env;
    spec.stdin_mode = quarrow::process::Stdio::Pipe;
    spec.stdout_mode = quarrow::process::Stdio::Pipe;
    spec.stderr_mode = quarrow::process::Stdio::Pipe;
    auto child = quarrow::process::spawn_child(spec);
    if (!child.ok()) throw std::runtime_error(child.error());
    process_ = child->process;
    stdin_ = quarrow::process::make_stdin_writer(
        std::make_unique<quarrow::process::FdSink>(std::move(child->stdin_fd)));
    reader_ = std::jthread([this, fd = std::move(child->stdout_fd)] {
      quarrow::process::read_lines(fd.get(), [this](std::string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(Json::parse(line, nullptr, false));
        changed_.notify_all();
      });
      std::lock_guard lock(mutex_);
      ended_ = true;
      changed_.notify_all();
    });
    errors_ = std::jthread([this, fd = std::move(child->stderr_fd)] {
      quarrow::process::read_lines(fd.get(), [this](std::string line) {
        std::lock_guard lock(mutex_);
        stderr_ += line + "\n";
      });
    });
  }
  ~InvokeSession() { close(); }
  InvokeSession(const InvokeSession&) = delete;
  InvokeSession& operator=(const InvokeSession&) = delete;

  // Sends one command; the id is the answer's.
  int send(const std::string& cmd, const Json& args) {
    const int id = ++next_id_;
    (void)quarrow::process::send_jsonrpc_request(stdin_, Json{{"id", id}, {"cmd", cmd}, {"args", args}});
    return id;
  }

  // The answer line of `id` ({"id","result"} or {"id","error"}), once it came.
  // The default limit is long: a command's answer may wait on a CLI's start,
  // which a loaded two-core machine can stretch past half a minute.
  std::optional<Json> answer(int id, std::chrono::milliseconds limit = std::chrono::seconds(120)) {
    auto found = wait_line([id](const Json& l) { return l.contains("id") && l["id"] == id; }, limit);
    if (!found) return std::nullopt;
    return lines()[*found];
  }
  Json call(const std::string& cmd, const Json& args) {
    return answer(send(cmd, args)).value_or(Json{{"error", "no answer"}});
  }

  // The index of the first line from `from` on that matches.
  std::optional<std::size_t> wait_line(const std::function<bool(const Json&)>& pred,
                                       std::chrono::milliseconds limit, std::size_t from = 0) {
    std::unique_lock lock(mutex_);
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      for (std::size_t i = from; i < lines_.size(); ++i)
        if (pred(lines_[i])) return i;
      if (ended_ || changed_.wait_until(lock, end) == std::cv_status::timeout) {
        for (std::size_t i = from; i < lines_.size(); ++i)
          if (pred(lines_[i])) return i;
        return std::nullopt;
      }
    }
  }

  // The index of the first event of that name whose payload matches.
  std::optional<std::size_t> wait_event(const std::string& name, const std::function<bool(const Json&)>& pred,
                                        std::chrono::milliseconds limit, std::size_t from = 0) {
    return wait_line(
        [&](const Json& l) { return l.is_object() && l.value("event", "") == name && pred(l["payload"]); },
        limit, from);
  }

  std::vector<Json> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::string errors() {
    std::lock_guard lock(mutex_);
    return stderr_;
  }

  // The core's process (the wrapper's, which it became).
  pid_t pid() const { return process_->pid(); }

  // Ends the input; the core answers what is still due and exits.
  void close() {
    if (!stdin_) return;
    stdin_.reset();
    (void)process_->wait_for(std::chrono::seconds(30));
    if (reader_.joinable()) reader_.join();
    if (errors_.joinable()) errors_.join();
  }

 private:
  quarrow::process::ProcessHandlePtr process_;
  quarrow::process::StdinWriter stdin_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Json> lines_;
  std::string stderr_;
  bool ended_ = false;
  int next_id_ = 0;
  std::jthread reader_;
  std::jthread errors_;
};

}  // namespace quarrow_test::peers
