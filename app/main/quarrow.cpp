// Quarrow's entry: start the core, hand its state and the command dispatcher to
// the desktop shell, and run the shell until the window closes.

#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "commands/app_assembly.hpp"
#include "commands/dispatcher.hpp"
#include "core/startup.hpp"
#include "platform/version.hpp"
#include "shell/shell_app.hpp"

int main(int argc, char** argv) {
  using namespace quarrow;
  // Refuse a mistyped flag, or answer --help and --version, before start-up
  // touches any file.
  auto launch = shell::parse_launch_arguments(argc, argv);
  if (!launch) return shell::run_shell(argc, argv, {});
  if (launch->help || launch->version) {
    if (launch->help) std::cout << shell::launch_usage();
    if (launch->version) std::cout << "quarrow " << kQuarrowVersion << "\n";
    return 0;
  }

  // Events reach the page once the server runs; earlier ones have no page to go to.
  auto events = std::make_shared<shell::ForwardingEventSink>();
  core::StartedCore core = core::start_core_or_exit(events.get(), commands::area_startup_steps(),
                                                    core::StartOptions{.refresh_runtimes = false});
  commands::CommandDispatcher dispatcher(core.store, commands::AppHandle{events});
  // The CLIs are detected once the address is up, so no start waits for them;
  // stopped and joined before the store goes.
  std::jthread runtime_refresh;

  shell::ShellServices services;
  services.events = events;
  services.data_dir = core.data_dir;
  services.setup = [&core, &runtime_refresh, events]() -> Status {
    runtime_refresh = std::jthread([&core, events](std::stop_token stop) {
      core::refresh_agent_runtimes_later(*core.store, events.get(), stop);
    });
    return core::run_setup_steps(*core.store, events);
  };
  services.dispatch = [&dispatcher](const std::string& cmd, nlohmann::json args, AnswerOnce answer) {
    // The shell keeps its copy of the answer: a name outside the table is
    // dropped unanswered by the dispatcher and answered here.
    if (!commands::invoke_handler(dispatcher, commands::PageCall{cmd, std::move(args), answer}))
      answer.reject(commands::command_not_found_text(cmd));
  };
  return shell::run_shell(argc, argv, std::move(services));
}
