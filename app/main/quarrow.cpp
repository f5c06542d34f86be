// Quarrow's entry: start the core, hand its state and the command dispatcher to
// the desktop shell, and run the shell until the window closes.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "automation/cron_scheduler.hpp"
#include "automation/run_context.hpp"
#include "automation/run_workers.hpp"
#include "automation/workflow_run_workers.hpp"
#include "commands/app_assembly.hpp"
#include "commands/dispatcher.hpp"
#include "core/asset_roots.hpp"
#include "core/cli_detections.hpp"
#include "core/secret_lane.hpp"
#include "core/startup.hpp"
#include "platform/atomic_file.hpp"
#include "platform/child_reaper.hpp"
#include "platform/data_dir.hpp"
#include "platform/event_fan_out.hpp"
#include "platform/freed_memory.hpp"
#include "platform/instance_lock.hpp"
#include "platform/open_file_limit.hpp"
#include "platform/version.hpp"
#include "process/process_tree.hpp"
#include "shell/address_text.hpp"
#include "shell/desktop_notifications.hpp"
#include "shell/folder_owner.hpp"
#include "shell/native_window.hpp"
#include "shell/shell_app.hpp"
#include "shell/shell_config.hpp"
#include "turns/reply_records.hpp"
#include "workspace/pickers.hpp"

namespace {

// The shell's notifier behind the interface the areas below it take; a
// missing notification service drops the notification.
class ShellNotifier : public quarrow::DesktopNotifier {
 public:
  explicit ShellNotifier(std::unique_ptr<quarrow::shell::DesktopNotifier> shell) : shell_(std::move(shell)) {}
  void notify(const std::string& title, const std::string& body, const std::string&) override {
    std::lock_guard lock(mutex_);  // run workers notify from their own threads
    if (shell_) (void)shell_->notify(title, body);
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<quarrow::shell::DesktopNotifier> shell_;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace quarrow;
  keep_little_freed_memory();
  raise_open_file_limit();
  // What a child leaves behind (a grandchild that forks twice and calls
  // setsid) stays this program's, to end with the rest at quit.
  hold_orphans();
  // Refuse a mistyped flag, or answer --help and --version, before start-up
  // touches any file.
  auto launch = shell::parse_launch_arguments(argc, argv);
  if (!launch) return shell::run_shell(argc, argv, {});
  if (launch->help || launch->version) {
    if (launch->help) std::cout << shell::launch_usage();
    if (launch->version) std::cout << "quarrow " << kQuarrowVersion << "\n";
    return 0;
  }

  // The pickers use the toolkit's file chooser (none without a display).
  workspace::set_native_picker(shell::pick_with_toolkit);

  // Events reach the page once the server runs; earlier ones have no page to go to.
  auto events = std::make_shared<shell::ForwardingEventSink>();
  auto dir = resolve_data_dir();
  // A data folder that cannot be made ends start-up here, before anything listens.
  if (!dir) (void)core::start_core_or_exit(events.get());

  // One process writes a data folder: a second start of the program shows
  // the first and leaves; a quarrow-invoke that holds it is waited for a
  // moment (a single command) and otherwise named. A folder whose lock
  // cannot be taken is served by nobody.
  // Kept to the end, so a signal during the last of quitting is still an orderly stop.
  const auto signals = shell::listen_for_show_requests();
  std::optional<InstanceLock> instance;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    auto claim = shell::claim_data_folder(*dir, FolderOwnerKind::program);
    if (!claim) {
      std::cerr << "quarrow: cannot lock " << *dir << ": " << claim.error() << "; it is not served\n";
      return 1;
    }
    if (claim->refused) {
      std::cerr << "quarrow: " << *claim->refused << "\n";
      return 1;
    }
    if (claim->lock) {
      instance = std::move(claim->lock);
      break;
    }
    const FolderHolder holder = *claim->holder;
    if (holder.kind == FolderOwnerKind::program) {
      auto answer = holder.pid > 0 ? shell::ask_running_program_to_show(
                                         holder.pid, *dir, shell::kShowAnswerLimit, launch->end_page_access)
                                   : std::nullopt;
      std::cout << shell::second_start_text(*dir, holder.pid, answer) << std::flush;
      // A first program that does not answer is no start handed over.
      return answer || holder.pid <= 0 ? 0 : 1;
    }
    if (holder.kind == FolderOwnerKind::session || std::chrono::steady_clock::now() >= give_up) {
      std::cerr << shell::held_by_invoke_text(*dir, holder) << std::flush;
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Before anything listens: no credential of an earlier run works on this one.
  if (launch->end_page_access) {
    if (auto ended = shell::replace_access_secret(*dir); !ended) {
      std::cerr << "quarrow: the pages' access could not be ended: " << ended.error() << "\n";
      return 1;
    }
  }
  // This program owns the folders now: what an interrupted write left goes.
  remove_interrupted_writes(*dir);
  if (app_folder_path() != *dir) remove_interrupted_writes(app_folder_path());

  // The core starts once the page's socket listens (the page's files need
  // none of it); the shell holds every call until it is there.
  std::optional<core::StartedCore> core;
  std::unique_ptr<commands::CommandDispatcher> dispatcher;
  // The folder's socket, where a later quarrow-invoke hands its commands to this program.
  std::shared_ptr<shell::CommandSocket> socket;
  // The pages and the socket's clients hear the same events.
  auto heard = std::make_shared<EventFanOut>(events);
  // The workspace's git state is read once the address is up, so no start
  // waits for it; stopped and joined before the store goes.
  std::jthread git_refresh;

  shell::ShellServices services;
  services.data_dir = *dir;
  services.events = events;
  services.start_core = [&]() -> Status {
    core::StartResult started = core::start_core(
        heard.get(), commands::area_startup_steps(),
        core::StartOptions{
            .refresh_runtimes = false, .refresh_git = false, .owns_folder = true, .secrets_later = heard});
    if (!started.core) return Error{started.fatal ? started.fatal->line() : std::string("start-up failed")};
    core = std::move(*started.core);
    // Automation's goal and run ends reach the desktop through the shell.
    core->store->area_parts.add<automation::AutomationNotifier>(
        automation::AutomationNotifier{std::make_shared<ShellNotifier>(shell::make_desktop_notifier())});
    // Beside the first calls, which are served once this returns: a prompt among them waits for its CLI.
    core::begin_cli_detection(*core->store, heard);
    dispatcher = std::make_unique<commands::CommandDispatcher>(core->store, commands::AppHandle{heard});
    auto listening = shell::CommandSocket::listen(
        *dir, [&dispatcher](const std::string& cmd, nlohmann::json args, AnswerOnce answer) {
          if (!commands::invoke_handler(*dispatcher, commands::PageCall{cmd, std::move(args), answer}))
            answer.reject(commands::command_not_found_text(cmd));
        });
    if (listening) {
      socket = std::move(*listening);
      heard->add(socket);
    } else {
      std::cerr << "quarrow: cannot listen in " << *dir << ": " << listening.error() << "\n";
    }
    return {};
  };
  services.asset_roots = [&core] {
    std::vector<std::filesystem::path> roots;
    for (auto& root : core::page_asset_roots(*core->store)) roots.emplace_back(std::move(root));
    return roots;
  };
  services.setup = [&core, &git_refresh, heard]() -> Status {
    git_refresh =
        std::jthread([&core, heard] { core::refresh_workspace_git_later(*core->store, heard.get()); });
    if (auto ready = core::run_setup_steps(*core->store, heard); !ready) return ready;
    if (auto runs = automation::start_scheduled_automation_runs(*core->store, heard); !runs) return runs;
    if (auto runs = automation::start_scheduled_workflow_runs(*core->store, heard); !runs) return runs;
    if (auto cron = automation::spawn_job_cron_scheduler(*core->store, heard); !cron) return cron;
    return automation::spawn_workflow_cron_scheduler(*core->store, heard);
  };
  services.dispatch = [&dispatcher](const std::string& cmd, nlohmann::json args, AnswerOnce answer) {
    // The shell keeps its copy of the answer: a name outside the table is
    // dropped unanswered by the dispatcher and answered here.
    if (!commands::invoke_handler(*dispatcher, commands::PageCall{cmd, std::move(args), answer}))
      answer.reject(commands::command_not_found_text(cmd));
  };
  services.end_children = [] {
    // A call still waiting on the credential store ends with the rest.
    core::stop_secret_lane();
    process::start_no_more_runs();
    (void)process::end_trees_of_this_run(std::chrono::milliseconds(300));
  };
  services.signals = signals;
  const int code = shell::run_shell(argc, argv, std::move(services));
  // Quitting: the socket's clients hear so from their connection's end.
  if (socket) {
    socket->stop_listening();
    socket->close_connections();
  }
  // A call still stuck (a read that never returns) keeps the dispatcher's state,
  // and the program leaves without waiting for it or tearing down under it.
  // The turns the quit ended have written their ends: what the store refused goes once more.
  turns::write_unwritten_ends();
  if (dispatcher && !dispatcher->stop(std::chrono::milliseconds(500))) {
    std::cerr << "quarrow: leaving calls that did not end\n";
    std::fflush(nullptr);
    // The kernel may hold those calls' threads, and with them this process's files, past
    // the exit (a call into a dead mount): the next start must find the folder free.
    give_back_folder_lock();
    std::_Exit(code);
  }
  return code;
}
