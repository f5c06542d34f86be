/*
 * Forwards each terminal and run-console call to the function of the same name in the process
 * namespace, adding the parts of the AppStore it needs. The pty calls work on what `pty_sessions`
 * points to, the runtime log calls on `run_consoles`. Ensuring a pty, detecting profiles and
 * starting a log also get workspace target sources, because they have to find out where a
 * workspace lives. No lock is taken and no error reworded here, so results pass through unchanged.
 */
#include "core/terminal_commands.hpp"

#include "core/workspace_sources.hpp"

namespace quarrow::core {

Expected<process::PtyAttachment> ensure_pty_session(const EventSinkPtr& app, AppStore& store,
                                                    const process::PtyEnsureRequest& request) {
  // The sources are built anew for each call and lock only when one is used, so a changed
  // connection or project root is seen by the next call.
  return process::ensure_pty_session(app, *store.pty_sessions, workspace_target_sources(store), request);
}

Status write_pty_input(AppStore& store, const process::PtyInputRequest& request) {
  return process::write_pty_input(*store.pty_sessions, request);
}

Status resize_pty_session(AppStore& store, const process::PtyResizeRequest& request) {
  return process::resize_pty_session(*store.pty_sessions, request);
}

Status close_pty_session(AppStore& store, const std::string& terminal_tab_id) {
  return process::close_pty_session(*store.pty_sessions, terminal_tab_id);
}

Expected<std::vector<std::string>> list_pty_sessions(AppStore& store) {
  return process::list_pty_sessions(*store.pty_sessions);
}

Expected<std::vector<process::RuntimeLaunchProfile>> runtime_log_detect_profiles(
    AppStore& store, const std::string& workspace_id) {
  return process::runtime_log_detect_profiles(workspace_target_sources(store), workspace_id);
}

Expected<process::RuntimeLogSession> runtime_log_start(const EventSinkPtr& app, AppStore& store,
                                                       const std::string& workspace_id,
                                                       const std::optional<std::string>& profile_id,
                                                       const std::optional<std::string>& command_override) {
  // Start and stop get `run_consoles` itself, while the two calls below get a reference to what it
  // points to.
  return process::runtime_log_start(app, store.run_consoles, workspace_target_sources(store), workspace_id,
                                    profile_id, command_override);
}

Expected<process::RuntimeLogSession> runtime_log_stop(const EventSinkPtr& app, AppStore& store,
                                                      const std::string& workspace_id) {
  // Stopping needs only the workspace id, so it does not depend on the workspace still resolving
  // to a target.
  return process::runtime_log_stop(app, store.run_consoles, workspace_id);
}

Expected<std::optional<process::RuntimeLogSession>> runtime_log_get_session(AppStore& store,
                                                                            const std::string& workspace_id) {
  return process::runtime_log_get_session(*store.run_consoles, workspace_id);
}

Expected<process::RuntimeLogSession> runtime_log_mark_exit(AppStore& store, const std::string& workspace_id,
                                                           std::int32_t exit_code) {
  return process::runtime_log_mark_exit(*store.run_consoles, workspace_id, exit_code);
}

}  // namespace quarrow::core
