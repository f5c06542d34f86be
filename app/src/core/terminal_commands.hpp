/*
 * Declares two groups of calls over one AppStore: pty calls, and runtime log calls keyed by
 * workspace id. Failure comes back in the returned Status or Expected, so a caller checks that
 * before it reads a value. Ensuring a pty and starting or stopping a log take an event sink as
 * well; the others work from the store and their arguments alone.
 */
#pragma once
// The commands of the terminals and the run console: the process layer does
// the work on the store's sessions, with workspace targets resolved from the
// store.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/app_store.hpp"
#include "platform/event_sink.hpp"
#include "platform/expected.hpp"
#include "process/pty_session.hpp"
#include "process/run_console.hpp"

namespace quarrow::core {

// The request is passed on as it is; the store adds the sessions and the means to resolve a
// workspace.
Expected<process::PtyAttachment> ensure_pty_session(const EventSinkPtr& app, AppStore& store,
                                                    const process::PtyEnsureRequest& request);
Status write_pty_input(AppStore& store, const process::PtyInputRequest& request);
Status resize_pty_session(AppStore& store, const process::PtyResizeRequest& request);
Status close_pty_session(AppStore& store, const std::string& terminal_tab_id);
Expected<std::vector<std::string>> list_pty_sessions(AppStore& store);

Expected<std::vector<process::RuntimeLaunchProfile>> runtime_log_detect_profiles(
    AppStore& store, const std::string& workspace_id);
// Both optionals are forwarded unchanged, so an absent profile or command reaches the process
// layer as absent.
Expected<process::RuntimeLogSession> runtime_log_start(const EventSinkPtr& app, AppStore& store,
                                                       const std::string& workspace_id,
                                                       const std::optional<std::string>& profile_id,
                                                       const std::optional<std::string>& command_override);
Expected<process::RuntimeLogSession> runtime_log_stop(const EventSinkPtr& app, AppStore& store,
                                                      const std::string& workspace_id);
// The result has two layers: an error, or a success whose optional may still be empty.
Expected<std::optional<process::RuntimeLogSession>> runtime_log_get_session(AppStore& store,
                                                                            const std::string& workspace_id);
Expected<process::RuntimeLogSession> runtime_log_mark_exit(AppStore& store, const std::string& workspace_id,
                                                           std::int32_t exit_code);

}  // namespace quarrow::core
