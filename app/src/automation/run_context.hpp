#pragma once
// What a run worker and the run engine carry: their own references to the
// AppStore parts they use, the page's event sink, the desktop notifier, the
// round runner and the stop request of the worker's thread.

#include <memory>
#include <set>
#include <stop_token>
#include <string>

#include "automation/internal/round_cli.hpp"
#include "automation/internal/round_turns.hpp"
#include "automation/internal/store_parts.hpp"
#include "platform/desktop_notifier.hpp"
#include "platform/event_sink.hpp"
#include "platform/owned_threads.hpp"
#include "platform/poison_mutex.hpp"
#include "platform/timer_queue.hpp"
#include "records/app_state_records.hpp"
#include "records/settings_records.hpp"
#include "storage/store_connection.hpp"

namespace quarrow::core {
struct AppStore;
}

namespace quarrow::automation {

// The ids of the runs a worker is executing; never stored.
struct ActiveRunIds {
  std::set<std::string> ids;
};

// The desktop notifier of the running program, when it has one.
struct AutomationNotifier {
  DesktopNotifierPtr notifier;
};

// The run workers and the report threads (webhook, mail) of this program;
// they are stopped and joined when the store goes. Runs whose start lies
// ahead wait on the one timer thread, which goes first.
struct AutomationThreads {
  std::unique_ptr<OwnedThreads> threads = std::make_unique<OwnedThreads>();
  std::unique_ptr<TimerQueue> timers = std::make_unique<TimerQueue>();
};

struct RunEngineContext {
  EventSinkPtr app;
  DesktopNotifierPtr notifier;
  storage::TerminalStorage storage;
  SharedPart<records::AppStateDto> state;
  SharedPart<records::AppSettings> settings;
  SharedPart<AutomationJobList> jobs;
  SharedPart<AutomationRunList> runs;
  SharedPart<ActiveRunIds> active_runs;
  // The CLI turns of the rounds that run, for a cancel to end.
  SharedPart<RunTurns> run_turns;
  // Not owned: the store's end must be able to stop the threads that carry it.
  std::weak_ptr<PoisonMutex<AutomationThreads>> threads;
  RoundCliRunner round_cli = run_round_cli_turn;
  // A stop request (the program ending) kills the round's CLI and leaves the
  // run as it stands, for the restart recovery.
  std::stop_token stop;
};

// New references to the parts of an assembled store.
RunEngineContext run_engine_context(const core::AppStore& store, EventSinkPtr app);

// What stands between the parts of a notification's title and body.
inline constexpr const char* kNotificationBullet = " \u2022 ";

// A desktop notification, when the program has a notifier.
void notify_desktop(const RunEngineContext& context, const std::string& title, const std::string& body,
                    const std::string& tone);

}  // namespace quarrow::automation
