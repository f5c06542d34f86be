#pragma once
// Runs the desktop shell: the loopback server, then the window, the browser or
// nothing (headless), until the user closes it or a signal arrives.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/event_sink.hpp"
#include "platform/expected.hpp"
#include "shell/loopback_server.hpp"

namespace quarrow::shell {

enum class LaunchMode { Window, Browser, Headless };

struct LaunchOptions {
  LaunchMode mode = LaunchMode::Window;
  std::optional<std::uint16_t> port;
  bool help = false;             // --help: print the usage and start nothing
  bool version = false;          // --version: print the version and start nothing
  bool end_page_access = false;  // --end-page-access: no page keeps its access
};

// --browser, --headless, --port N (also --port=N), --end-page-access, --help, --version; anything
// else is refused.
Expected<LaunchOptions> parse_launch_arguments(int argc, char** argv);

// What --help prints.
std::string_view launch_usage();

// Events emitted before the server runs, or after it stopped, go nowhere.
class ForwardingEventSink final : public EventSink {
 public:
  void emit(std::string_view event, std::string payload_json) override;
  void emit_from(std::string_view source, std::string_view event, std::string payload_json) override;
  std::size_t unsent_bytes(std::string_view source) const override;
  void attach(EventSinkPtr target);

 private:
  EventSinkPtr target() const;
  mutable std::mutex mu_;
  EventSinkPtr target_;
};

// The pipe the program's signals are turned into records on (shell/internal).
class SignalPipe;

struct ShellServices {
  // Starts the core once the page's socket listens and its address is out;
  // every call waits for it. A failure is the fatal start-up line: the program
  // ends with it and kShellFatalExitCode.
  std::function<Status()> start_core;
  InvokeHandler dispatch;          // the program's named commands, once the core started
  std::filesystem::path data_dir;  // where the port is remembered
  std::shared_ptr<ForwardingEventSink> events;
  // The set-up step: runs once the server can carry events, before the page loads.
  std::function<Status()> setup;
  // Besides the generated images, the folders the asset route may serve (asked
  // only once the core started).
  std::function<std::vector<std::filesystem::path>()> asset_roots;
  // Ends every process tree the program started (turns, terminals, consoles,
  // git runs): as quitting begins, so the calls waiting on them return, and
  // again at the quit deadline.
  std::function<void()> end_children;
  // The signal pipe listen_for_show_requests made; without one the shell makes its own.
  std::shared_ptr<SignalPipe> signals;
};

// From the stop request to the end of the process, whatever still runs.
inline constexpr std::chrono::milliseconds kQuitLimit{2500};

inline constexpr int kShellFatalExitCode = 101;

// From now on a SIGUSR2 asks this program to show its window again (or, with
// no window, a fresh page address); call it before the data folder is locked,
// so that no second start can signal a program that does not listen yet. Keep
// the pipe until the program ends and hand it to run_shell; nothing when none
// could be made.
std::shared_ptr<SignalPipe> listen_for_show_requests();

// Returns the process exit status.
int run_shell(int argc, char** argv, ShellServices services);

}  // namespace quarrow::shell
