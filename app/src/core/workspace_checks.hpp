#pragma once
// The main view's workspace check: the project's default validation command
// run once on a worker of its own, its lines going to the lane's transcript
// and its outcome into the state.

#include <optional>
#include <string>

#include "core/app_store.hpp"
#include "platform/event_sink.hpp"
#include "platform/expected.hpp"

namespace quarrow::core {

// "npm run build" where the root holds a "package.json", else "git status --short".
std::string validation_command_for(const std::string& project_root);

// Starts the check for `cli_id` (else the current writer) in `project_root`
// (else the workspace's) and answers its "checks-" id at once.
// `terminal_tab_id` is accepted and has no effect.
Expected<std::string> run_checks(EventSinkPtr app, AppStore& store,
                                 const std::optional<std::string>& project_root,
                                 const std::optional<std::string>& cli_id,
                                 const std::optional<std::string>& terminal_tab_id);

}  // namespace quarrow::core
