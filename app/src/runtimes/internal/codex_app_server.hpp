#pragma once
// One Codex app-server process of an exchange: its standard input shared
// behind a lock (an interrupt writes through it too), the reader of its
// output, the request counter, and the tail of its standard error.
// However the exchange ends, the process is ended and reaped before the
// connection goes.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/expected.hpp"
#include "process/child_process.hpp"
#include "process/jsonrpc.hpp"
#include "runtimes/internal/cli_stderr.hpp"

namespace quarrow::runtimes {

// The arguments after the program.
const std::vector<std::string>& codex_app_server_args();

class CodexAppServer {
 public:
  // Starts the command with its three streams piped. Fails with "Failed to
  // start Codex app-server: " and the system's text.
  static Expected<std::unique_ptr<CodexAppServer>> start(process::LaunchSpec spec);
  ~CodexAppServer();
  CodexAppServer(const CodexAppServer&) = delete;
  CodexAppServer& operator=(const CodexAppServer&) = delete;

  process::MessageReader& reader() { return reader_; }
  const process::StdinWriter& writer() const { return writer_; }
  const process::RequestIdCounter& counter() const { return counter_; }
  const process::ProcessHandlePtr& process() const { return process_; }
  bool ended() const;

  // After a completed exchange: closes standard input, lets the server end
  // on its own for a while (then ends its group), reaps it and gives its
  // standard error.
  std::string finish();
  // After a failure: closes standard input, ends the group when it still
  // runs, reaps it; gives the error followed by "\n\nstderr:\n" and the
  // last lines of the standard error (without the lines of `prompt`) when
  // there are any.
  std::string abort(const std::string& error, std::string_view prompt = {});
  // The same, giving the standard error as it was written.
  std::string end_now();

 private:
  CodexAppServer(process::SpawnedChild child);
  void close_stdin();
  std::string collected_stderr();

  process::ProcessHandlePtr process_;
  process::StdinWriter writer_;
  process::RequestIdCounter counter_;
  process::MessageReader reader_;
  std::unique_ptr<StderrCollector> stderr_;
  bool stopped_ = false;
};

}  // namespace quarrow::runtimes
