#pragma once
// Start-up of the native core, shared by the program and quarrow-invoke: the
// project root, the data directory, the terminal store (recovered once), the
// stores of the areas above the core, the state files and the approval rules,
// assembled into one AppStore.

#include <memory>
#include <optional>
#include <string>

#include "core/app_store.hpp"
#include "platform/event_sink.hpp"
#include "platform/expected.hpp"

namespace quarrow::core {

struct StartedCore {
  std::shared_ptr<AppStore> store;
  std::string project_root;
  std::string data_dir;
};

// A start-up failure that ends the process: `message` is the fixed text,
// `detail` the error behind it.
struct FatalStartupError {
  std::string message;
  std::string detail;
  std::string line() const { return detail.empty() ? message : message + ": " + detail; }
};

inline constexpr int kFatalStartupExitCode = 101;

// Runs every step up to the assembled AppStore, the areas' `steps` at their
// places; `app` receives events the steps emit (may be null). Recovery lines
// go to standard error as they happen.
struct StartResult {
  std::optional<StartedCore> core;
  std::optional<FatalStartupError> fatal;
};
struct StartOptions {
  // False: the CLIs are left to refresh_agent_runtimes_later, so the program
  // serves its page before any CLI has answered.
  bool refresh_runtimes = true;
  // False: the workspace's git state is left to refresh_workspace_git_later,
  // so the program can serve its page before git has answered.
  bool refresh_git = true;
  // True for the core of the process that holds its data folder (the
  // program or quarrow-invoke, whichever took it: shell/folder_owner.hpp):
  // the store is checked (`PRAGMA quick_check`, a damaged one copied aside,
  // a log of another database set aside), stamped, and replies a killed
  // program left streaming are closed in it. A core for a test of its own
  // leaves all that be.
  bool owns_folder = false;
  // Set: the settings' secrets load from the credential store in the
  // background, so no start waits on it, and the pages hear through these
  // events when they are there (settings_secrets.hpp). Unset: start-up waits
  // for them, at most the store's limit.
  EventSinkPtr secrets_later;
};
StartResult start_core(EventSink* app, StartupSteps steps = {}, StartOptions options = {});

// start_core, and on a fatal error its line on standard error and exit 101.
StartedCore start_core_or_exit(EventSink* app, StartupSteps steps = {}, StartOptions options = {});

// Reads the branch and dirty-file count of the state's project (git runs
// outside the lock) and publishes the state when either changed.
void refresh_workspace_git_later(AppStore& store, EventSink* app);

}  // namespace quarrow::core
