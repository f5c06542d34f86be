// quarrow-invoke: starts the native core as the program does, runs one command
// through the program's dispatcher and prints its answer.
//
//   quarrow-invoke [--events] [--wait-ms N] NAME ['JSON']
//
// The result goes to standard output as compact JSON (exit 0), an error text to
// standard error (exit 1). With --events every pushed event is printed first,
// one {"event":...,"payload":...} line each; --wait-ms keeps the program (and
// the work the command started) running that long after the answer.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "commands/app_assembly.hpp"
#include "commands/dispatcher.hpp"
#include "core/startup.hpp"
#include "platform/recording_event_sink.hpp"
#include "records/record_kit.hpp"

namespace {

constexpr const char* kUsage = "usage: quarrow-invoke [--events] [--wait-ms N] NAME ['JSON']";

// Leaves without running destructors: worker threads a command started may
// still be running, and nothing here needs tearing down.
[[noreturn]] void finish(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

[[noreturn]] void usage_error(std::string_view detail) {
  std::cerr << "quarrow-invoke: " << detail << "\n" << kUsage << "\n";
  finish(2);
}

}  // namespace

int main(int argc, char** argv) {
  bool print_events = false;
  long wait_ms = 0;
  std::string name;
  std::string json_text = "{}";
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (positional == 0 && arg == "--events") {
      print_events = true;
    } else if (positional == 0 && arg == "--wait-ms") {
      if (i + 1 >= argc) usage_error("--wait-ms needs a number of milliseconds");
      char* end = nullptr;
      wait_ms = std::strtol(argv[++i], &end, 10);
      if (!end || *end != '\0' || wait_ms < 0) usage_error("--wait-ms needs a number of milliseconds");
    } else if (positional == 0) {
      name = arg;
      ++positional;
    } else if (positional == 1) {
      json_text = arg;
      ++positional;
    } else {
      usage_error("too many arguments");
    }
  }
  if (positional == 0) usage_error("missing command name");

  auto args = quarrow::records::parse_json_text(json_text);
  if (!args) usage_error("the arguments are not JSON: " + args.error());

  auto events = std::make_shared<quarrow::RecordingEventSink>(print_events ? stdout : nullptr);
  quarrow::core::StartedCore core =
      quarrow::core::start_core_or_exit(events.get(), quarrow::commands::area_startup_steps());
  // The areas' workers start as in the program, so --wait-ms sees their work.
  if (auto ready = quarrow::core::run_setup_steps(*core.store, events); !ready) {
    std::cerr << "error while running the application: " << ready.error() << "\n";
    finish(quarrow::core::kFatalStartupExitCode);
  }

  // Never destroyed: finish() leaves while tasks may still be running.
  auto dispatcher = std::make_unique<quarrow::commands::CommandDispatcher>(
      core.store, quarrow::commands::AppHandle{events});
  auto answer = dispatcher->invoke(name, std::move(*args));
  if (!answer) {
    std::cerr << quarrow::commands::command_not_found_text(name) << "\n";
    finish(1);
  }
  if (wait_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
  if (answer->resolved) {
    std::string line = answer->text + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    finish(0);
  }
  std::cerr << answer->text << "\n";
  finish(1);
}
