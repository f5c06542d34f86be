#include "runtimes/internal/codex_app_server.hpp"

#include <chrono>
#include <system_error>
#include <utility>

#include "process/leader_watch.hpp"
#include "records/record_helpers.hpp"
#include "runtimes/internal/turn_text_bound.hpp"

namespace quarrow::runtimes {

namespace {

// A server whose input has closed ends in well under a second.
constexpr auto kExitAfterStdinClose = std::chrono::seconds(10);

}  // namespace

const std::vector<std::string>& codex_app_server_args() {
  // Without the retry switch an unreachable provider keeps the turn waiting
  // for the network for ever; with it the turn fails at once.
  static const std::vector<std::string> args = {
      "--enable", "goals", "--disable", "unbounded_connection_retries", "app-server", "--listen", "stdio://"};
  return args;
}

Expected<std::unique_ptr<CodexAppServer>> CodexAppServer::start(process::LaunchSpec spec) {
  spec.stdin_mode = process::Stdio::Pipe;
  spec.stdout_mode = process::Stdio::Pipe;
  spec.stderr_mode = process::Stdio::Pipe;
  // No controlling terminal: nothing it runs can prompt on the user's.
  spec.new_session = true;
  auto spawned = process::spawn_child(spec);
  if (!spawned) return Error{"Failed to start Codex app-server: " + spawned.error()};
  process::end_tree_with_leader(spawned->process);
  if (!spawned->stdin_fd) return Error{"Failed to open Codex app-server stdin"};
  if (!spawned->stdout_fd) return Error{"Failed to open Codex app-server stdout"};
  if (!spawned->stderr_fd) return Error{"Failed to open Codex app-server stderr"};
  std::unique_ptr<CodexAppServer> server(new CodexAppServer(std::move(*spawned)));
  if (!server->stderr_) return Error{server->abort("Failed to start the Codex app-server stderr reader")};
  return server;
}

CodexAppServer::CodexAppServer(process::SpawnedChild child)
    : process_(std::move(child.process)),
      writer_(process::make_stdin_writer(std::make_unique<process::FdSink>(std::move(child.stdin_fd)))),
      counter_(process::make_request_id_counter()),
      reader_(turn_stream_reader(std::move(child.stdout_fd))) {
  try {
    stderr_ = std::make_unique<StderrCollector>(std::move(child.stderr_fd));
  } catch (const std::system_error&) {
    // Left unjoinable: start() ends the process and reports it.
  }
}

CodexAppServer::~CodexAppServer() {
  if (!stopped_) (void)abort("");
}

bool CodexAppServer::ended() const { return process_->wait_exit_until(std::chrono::steady_clock::now()); }

void CodexAppServer::close_stdin() {
  // Closes the pipe even while an interrupt path still holds the writer.
  (void)writer_->with([](std::unique_ptr<process::ByteSink>& sink) { sink.reset(); });
}

std::string CodexAppServer::collected_stderr() {
  stopped_ = true;
  if (!stderr_) return {};
  // The collector ends at the end of the stream; a kept-open pipe is cut.
  (void)stderr_->finish(kStderrDrain);
  return stderr_->text();
}

std::string CodexAppServer::finish() {
  close_stdin();
  if (!process_->wait_exit_until(std::chrono::steady_clock::now() + kExitAfterStdinClose))
    process_->kill_tree();
  (void)process_->wait();
  // What the server started and left running goes with it.
  process_->kill_tree();
  return collected_stderr();
}

std::string CodexAppServer::end_now() {
  close_stdin();
  // Also when the leader has ended: its descendants may not have.
  process_->kill_tree();
  (void)process_->wait();
  return collected_stderr();
}

std::string CodexAppServer::abort(const std::string& error, std::string_view prompt) {
  return with_cli_stderr(error, end_now(), prompt);
}

}  // namespace quarrow::runtimes
