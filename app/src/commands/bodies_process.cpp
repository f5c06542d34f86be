// Command bodies of the processes, terminals and the run console.

#include "commands/command_bodies.hpp"
#include "core/app_store.hpp"
#include "core/workspace_sources.hpp"
#include "process/pty_session.hpp"
#include "process/run_console.hpp"
#include "process/ssh_test.hpp"
#include "records/app_state_records.hpp"
#include "records/settings_records.hpp"

namespace quarrow::commands {

// Each type that read_arg asks for below as a record is named here. The three PTY types all arrive
// under the key `request`, so the type and not the key tells them apart.
QUARROW_RECORD_ARGUMENT(records::SshConnectionConfig);
QUARROW_RECORD_ARGUMENT(process::PtyEnsureRequest);
QUARROW_RECORD_ARGUMENT(process::PtyInputRequest);
QUARROW_RECORD_ARGUMENT(process::PtyResizeRequest);

namespace {

// Picks storage, settings and state out of the store, so the process code can resolve a workspace
// without depending on AppStore. It is called again for each command and nothing is kept between
// calls.
process::WorkspaceTargetSources sources_of(const core::AppStore& store) {
  return core::workspace_target_sources(store.storage, store.settings, store.state);
}

// Shared by start, stop and mark_exit, whose success always carries a session.
// body_runtime_log_get_session can also find none, so it makes its own checks.
Reply session_reply(const Expected<process::RuntimeLogSession>& session) {
  if (!session) return Error{session.error()};
  return process::serialize_runtime_log_session(*session);
}

}  // namespace

Reply body_test_ssh_connection(CommandContext&, CommandArgs& args) {
  auto connection = read_arg<records::SshConnectionConfig>(args, "connection");
  if (!connection) return Error{connection.error()};
  // The config is moved into the test, so `connection` must not be read after this line.
  auto result = process::test_ssh_connection(std::move(*connection));
  if (!result) return Error{result.error()};
  return process::serialize_ssh_connection_test_result(*result);
}

Reply body_ensure_pty_session(CommandContext& ctx, CommandArgs& args) {
  auto request = read_arg<process::PtyEnsureRequest>(args, "request");
  if (!request) return Error{request.error()};
  // Setting up a session needs the events and the workspace sources; write, resize and close below
  // get the session collection alone.
  return reply_from(process::ensure_pty_session(ctx.app.events, *ctx.store->pty_sessions,
                                                sources_of(*ctx.store), *request));
}

Reply body_write_pty_input(CommandContext& ctx, CommandArgs& args) {
  auto request = read_arg<process::PtyInputRequest>(args, "request");
  if (!request) return Error{request.error()};
  return reply_from(process::write_pty_input(*ctx.store->pty_sessions, *request));
}

Reply body_resize_pty_session(CommandContext& ctx, CommandArgs& args) {
  auto request = read_arg<process::PtyResizeRequest>(args, "request");
  if (!request) return Error{request.error()};
  return reply_from(process::resize_pty_session(*ctx.store->pty_sessions, *request));
}

Reply body_close_pty_session(CommandContext& ctx, CommandArgs& args) {
  auto tab = read_arg<std::string>(args, "terminalTabId");
  // Closing needs no request record: the tab id is enough to name the session.
  if (!tab) return Error{tab.error()};
  return reply_from(process::close_pty_session(*ctx.store->pty_sessions, *tab));
}

Reply body_runtime_log_detect_profiles(CommandContext& ctx, CommandArgs& args) {
  auto workspace = read_arg<std::string>(args, "workspaceId");
  if (!workspace) return Error{workspace.error()};
  // The workspace id is resolved through the sources built here, so the profiles follow the store
  // as it is at the time of the call.
  auto profiles = process::runtime_log_detect_profiles(sources_of(*ctx.store), *workspace);
  if (!profiles) return Error{profiles.error()};
  return process::serialize_runtime_launch_profiles(*profiles);
}

Reply body_runtime_log_start(CommandContext& ctx, CommandArgs& args) {
  auto workspace = read_arg<std::string>(args, "workspaceId");
  if (!workspace) return Error{workspace.error()};
  // An empty optional is a valid reading and is handed on as it is. The check below catches just
  // an argument that could not be read.
  auto profile = read_arg<std::optional<std::string>>(args, "profileId");
  if (!profile) return Error{profile.error()};
  auto command = read_arg<std::optional<std::string>>(args, "commandOverride");
  if (!command) return Error{command.error()};
  // All three arguments have been read by now, so a bad `commandOverride` is refused before a
  // process is started. run_consoles goes in as the pointer here and in stop, but dereferenced in
  // the two bodies below them.
  return session_reply(process::runtime_log_start(ctx.app.events, ctx.store->run_consoles,
                                                  sources_of(*ctx.store), *workspace, *profile, *command));
}

Reply body_runtime_log_stop(CommandContext& ctx, CommandArgs& args) {
  auto workspace = read_arg<std::string>(args, "workspaceId");
  if (!workspace) return Error{workspace.error()};
  return session_reply(process::runtime_log_stop(ctx.app.events, ctx.store->run_consoles, *workspace));
}

Reply body_runtime_log_get_session(CommandContext& ctx, CommandArgs& args) {
  auto workspace = read_arg<std::string>(args, "workspaceId");
  if (!workspace) return Error{workspace.error()};
  auto session = process::runtime_log_get_session(*ctx.store->run_consoles, *workspace);
  if (!session) return Error{session.error()};
  // The result has two layers. A failed lookup has returned above; a workspace without a session
  // is no error and answers null. `**session` is valid only after both checks.
  if (!*session) return reply_null();
  return process::serialize_runtime_log_session(**session);
}

Reply body_runtime_log_mark_exit(CommandContext& ctx, CommandArgs& args) {
  auto workspace = read_arg<std::string>(args, "workspaceId");
  if (!workspace) return Error{workspace.error()};
  // Read as a signed 32-bit number, so an exit code below zero can be reported too.
  auto code = read_arg<std::int32_t>(args, "exitCode");
  if (!code) return Error{code.error()};
  return session_reply(process::runtime_log_mark_exit(*ctx.store->run_consoles, *workspace, *code));
}

}  // namespace quarrow::commands
