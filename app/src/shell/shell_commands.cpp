/*
 * Answers the page's plugin calls from one fixed table, where a row ties a name to a small
 * function, the way it runs and the arguments it reads. run_shell_command finds the row, puts a
 * pointer to the facilities in the context and invokes it; the Role specialization takes that
 * pointer out again as the function's first parameter, and the JSON text that comes back is parsed
 * for the caller. Grant, run mode and call all use the same table, so a name without a row is
 * refused. The config pointer must be set; the other facilities may be absent and are checked
 * before use.
 */
#include "shell/shell_commands.hpp"

#include <cstdint>

#include "commands/command_kit.hpp"
#include "records/record_kit.hpp"

namespace quarrow::records {

template <>
struct Record<shell::AvailableUpdate> {
  using T = shell::AvailableUpdate;
  static constexpr std::string_view name = "AvailableUpdate";
  static constexpr auto fields() {
    // The page sees two members under other keys: current_version as currentVersion and notes as
    // body.
    return FieldList{field("rid", &T::rid), field("version", &T::version),
                     field("currentVersion", &T::current_version), field("body", &T::notes),
                     field("date", &T::date)};
  }
};

}  // namespace quarrow::records

namespace quarrow::commands::kit {

// The shell's facilities come with the call, as the store does for the core's commands.
template <class P>
struct Role<P, shell::ShellFacilities> {
  static_assert(std::is_lvalue_reference_v<P>, "take the facilities as const ShellFacilities&");
  // The facilities are no argument of the page, so a row gives them no name: notification_notify
  // has three parameters and its row names two, title and body.
  static constexpr bool named = false;
  static constexpr bool listed = false;
  using Held = const shell::ShellFacilities*;
  static ArgSpec spec(std::string_view) { return {}; }
  static Status take(Held& held, CommandContext& ctx, CommandArgs&, std::string_view) {
    // This form of any_cast returns null on a type mismatch instead of throwing. The test below
    // covers both a host that holds something else and one that holds a null pointer.
    const auto* facilities = std::any_cast<const shell::ShellFacilities*>(&ctx.host);
    if (!facilities || !*facilities) return Error{state_not_managed_text(ctx.command, "shell")};
    held = *facilities;
    return {};
  }
  static const shell::ShellFacilities& pass(Held held) { return *held; }
};

}  // namespace quarrow::commands::kit

namespace quarrow::shell {

namespace {

using Shell = const ShellFacilities&;

Expected<std::string> app_name(Shell shell) { return std::string(shell.config->product_name); }
Expected<std::string> app_version(Shell shell) { return std::string(shell.config->version); }
Expected<std::string> app_identifier(Shell shell) { return std::string(shell.config->identifier); }

Expected<WindowControls*> window_of(Shell shell) {
  WindowControls* window = shell.window ? shell.window() : nullptr;
  if (!window) return make_error(std::string(kNoWindowError));
  return window;
}

template <void (WindowControls::*Act)()>
Status window_act(Shell shell) {
  auto window = window_of(shell);
  if (!window) return make_error(window.error());
  ((*window)->*Act)();
  return {};
}

template <bool (WindowControls::*Ask)()>
Expected<bool> window_ask(Shell shell) {
  auto window = window_of(shell);
  if (!window) return make_error(window.error());
  return ((*window)->*Ask)();
}

Expected<bool> notification_granted(Shell shell) { return shell.notifier && shell.notifier->available(); }

// There is no per-program consent on the freedesktop bus: a running service is the permission.
Expected<std::string> notification_request(Shell shell) {
  return std::string(shell.notifier && shell.notifier->available() ? "granted" : "denied");
}

Status notification_notify(Shell shell, std::optional<std::string> title, std::optional<std::string> body) {
  if (!shell.notifier) return make_error("desktop notifications are unavailable");
  return shell.notifier->notify(title.value_or(""), body.value_or(""));
}

Status process_restart(Shell shell) {
  if (!shell.relaunch) return make_error("relaunch is unavailable");
  shell.relaunch();
  return {};
}

Status access_end_all(Shell shell) {
  if (!shell.end_page_access) return make_error("page access cannot be ended here");
  return shell.end_page_access();
}

// Without an updater this answers false, while updater_check and the handle commands fail with an
// error.
Expected<bool> updater_configured(Shell shell) { return shell.updater && shell.updater->configured(); }

Expected<std::optional<AvailableUpdate>> updater_check(Shell shell) {
  if (!shell.updater) return make_error(std::string(kUpdaterNotConfigured));
  return shell.updater->check();
}

// Tests the updater before the handle, so a caller that gets a value may use shell.updater without
// another check. The number itself is not judged here: 0 passes like any other.
Expected<std::uint64_t> update_handle(Shell shell, const std::optional<std::uint64_t>& rid) {
  if (!shell.updater) return make_error(std::string(kUpdaterNotConfigured));
  if (!rid) return make_error("the update handle is missing");
  return *rid;
}

Status updater_close(Shell shell, std::optional<std::uint64_t> rid) {
  auto handle = update_handle(shell, rid);
  if (!handle) return make_error(handle.error());
  shell.updater->close(*handle);
  return {};
}

Status updater_download_and_install(Shell shell, std::optional<std::uint64_t> rid) {
  auto handle = update_handle(shell, rid);
  if (!handle) return make_error(handle.error());
  // Holds shell and handle by reference, so it can be called only while
  // updater_download_and_install is still running.
  auto progress = [&](std::string_view event, nlohmann::json data) {
    // Without an emit callback the progress is dropped and the download goes on. The replace
    // handler puts U+FFFD for bytes that are not valid UTF-8, where dump would otherwise throw in
    // the middle of the download.
    if (shell.emit)
      shell.emit(
          kUpdaterProgressEvent,
          nlohmann::json{{"rid", *handle}, {"event", std::string(event)}, {"data", std::move(data)}}.dump(
              -1, ' ', false, nlohmann::json::error_handler_t::replace));
  };
  return shell.updater->download_and_install(*handle, progress);
}

using commands::Bus;
using commands::command;
using commands::Network;
using commands::Sync;

// Argument names follow the order of the function's parameters after the facilities. A row is also
// the page's grant, as shell_command_granted only looks for one, so adding a row opens that
// command to the page.
std::vector<commands::CommandSpec> make_table() {
  return {
      command<&app_name>("plugin:app|name", Sync),
      command<&app_version>("plugin:app|version", Sync),
      command<&app_identifier>("plugin:app|identifier", Sync),
      command<&window_act<&WindowControls::minimize>>("plugin:window|minimize", Sync),
      command<&window_act<&WindowControls::toggle_maximize>>("plugin:window|toggle_maximize", Sync),
      command<&window_ask<&WindowControls::is_maximized>>("plugin:window|is_maximized", Sync),
      command<&window_ask<&WindowControls::is_focused>>("plugin:window|is_focused", Sync),
      command<&window_act<&WindowControls::close>>("plugin:window|close", Sync),
      command<&window_act<&WindowControls::start_dragging>>("plugin:window|start_dragging", Sync),
      command<&notification_granted>("plugin:notification|is_permission_granted", Bus),
      command<&notification_request>("plugin:notification|request_permission", Bus),
      command<&notification_notify>("plugin:notification|notify", Bus, "title", "body"),
      command<&process_restart>("plugin:process|restart", Sync),
      command<&access_end_all>("plugin:access|end_all", Sync),
      command<&updater_configured>("plugin:updater|configured", Sync),
      command<&updater_check>("plugin:updater|check", Network),
      command<&updater_download_and_install>("plugin:updater|download_and_install", Network, "rid"),
      command<&updater_close>("plugin:updater|close", Sync, "rid"),
  };
}

const commands::CommandSpec* find_shell_command(std::string_view cmd) {
  for (const commands::CommandSpec& spec : shell_command_table())
    if (spec.name == cmd) return &spec;
  return nullptr;
}

}  // namespace

// substr stops at the end of a shorter name, so "plug" compares unequal and does not throw. True
// does not mean granted: "plugin:app|quit" passes here and has no row.
bool is_shell_command(std::string_view cmd) {
  return cmd.substr(0, kShellCommandPrefix.size()) == kShellCommandPrefix;
}

// Built on the first call and not changed afterwards, so the span, and the row pointers
// find_shell_command returns, stay valid.
std::span<const commands::CommandSpec> shell_command_table() {
  static const std::vector<commands::CommandSpec> table = make_table();
  return table;
}

bool shell_command_granted(std::string_view cmd) { return find_shell_command(cmd) != nullptr; }

std::optional<commands::RunsAs> shell_command_runs(std::string_view cmd) {
  const commands::CommandSpec* spec = find_shell_command(cmd);
  if (!spec) return std::nullopt;
  return spec->runs;
}

Expected<nlohmann::json> run_shell_command(const ShellFacilities& shell, std::string_view cmd,
                                           const nlohmann::json& args) {
  const commands::CommandSpec* spec = find_shell_command(cmd);
  if (!spec) return make_error(std::string(cmd) + " not allowed: the page has no permission for it");
  commands::CommandContext ctx;
  ctx.command = spec->name;
  // Must be exactly a const ShellFacilities*, the type Role asks for; the caller's object has to
  // outlive the invoke below.
  ctx.host = &shell;
  commands::CommandArgs call(spec->name, args);
  commands::Reply reply = spec->invoke(*spec, ctx, call, nullptr);
  if (!reply) return make_error(reply.error());
  auto answer = records::parse_json_text(*reply);
  if (!answer) return make_error(answer.error());
  return std::move(*answer);
}

}  // namespace quarrow::shell
