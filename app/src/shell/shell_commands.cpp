#include "shell/shell_commands.hpp"

#include <cstdint>

namespace quarrow::shell {

namespace {

constexpr std::string_view kGranted[] = {
    "plugin:app|name",
    "plugin:app|version",
    "plugin:app|identifier",
    "plugin:window|minimize",
    "plugin:window|toggle_maximize",
    "plugin:window|is_maximized",
    "plugin:window|is_focused",
    "plugin:window|close",
    "plugin:window|start_dragging",
    "plugin:notification|is_permission_granted",
    "plugin:notification|request_permission",
    "plugin:notification|notify",
    "plugin:process|restart",
    "plugin:updater|configured",
    "plugin:updater|check",
    "plugin:updater|download_and_install",
    "plugin:updater|close",
};

std::string text_arg(const nlohmann::json& args, const char* key) {
  if (!args.is_object()) return {};
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string{};
}

std::optional<std::uint64_t> rid_arg(const nlohmann::json& args) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find("rid");
  if (it == args.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

Expected<nlohmann::json> run_updater_command(const ShellFacilities& shell, std::string_view cmd,
                                             const nlohmann::json& args) {
  SelfUpdater* updater = shell.updater;
  if (cmd == "plugin:updater|configured") return nlohmann::json(updater && updater->configured());
  if (!updater) return make_error(std::string(kUpdaterNotConfigured));
  if (cmd == "plugin:updater|check") {
    auto found = updater->check();
    if (!found) return make_error(found.error());
    if (!*found) return nlohmann::json(nullptr);
    const AvailableUpdate& u = **found;
    return nlohmann::json{{"rid", u.rid},
                          {"version", u.version},
                          {"currentVersion", u.current_version},
                          {"body", u.notes},
                          {"date", u.date}};
  }
  auto rid = rid_arg(args);
  if (!rid) return make_error("the update handle is missing");
  if (cmd == "plugin:updater|close") {
    updater->close(*rid);
    return nlohmann::json(nullptr);
  }
  auto progress = [&](std::string_view event, nlohmann::json data) {
    if (shell.emit)
      shell.emit(kUpdaterProgressEvent,
                 nlohmann::json{{"rid", *rid}, {"event", std::string(event)}, {"data", std::move(data)}}.dump(
                     -1, ' ', false, nlohmann::json::error_handler_t::replace));
  };
  auto installed = updater->download_and_install(*rid, progress);
  if (!installed) return make_error(installed.error());
  return nlohmann::json(nullptr);
}

}  // namespace

bool is_shell_command(std::string_view cmd) {
  return cmd.substr(0, kShellCommandPrefix.size()) == kShellCommandPrefix;
}

bool shell_command_granted(std::string_view cmd) {
  for (auto granted : kGranted)
    if (granted == cmd) return true;
  return false;
}

Expected<nlohmann::json> run_shell_command(const ShellFacilities& shell, std::string_view cmd,
                                           const nlohmann::json& args) {
  if (!shell_command_granted(cmd))
    return make_error(std::string(cmd) + " not allowed: the page has no permission for it");
  const ShellConfig& config = *shell.config;
  if (cmd == "plugin:app|name") return nlohmann::json(std::string(config.product_name));
  if (cmd == "plugin:app|version") return nlohmann::json(std::string(config.version));
  if (cmd == "plugin:app|identifier") return nlohmann::json(std::string(config.identifier));

  if (cmd.substr(0, 14) == "plugin:window|") {
    WindowControls* window = shell.window ? shell.window() : nullptr;
    if (!window) return make_error(std::string(kNoWindowError));
    if (cmd == "plugin:window|minimize")
      window->minimize();
    else if (cmd == "plugin:window|toggle_maximize")
      window->toggle_maximize();
    else if (cmd == "plugin:window|close")
      window->close();
    else if (cmd == "plugin:window|start_dragging")
      window->start_dragging();
    else if (cmd == "plugin:window|is_maximized")
      return nlohmann::json(window->is_maximized());
    else if (cmd == "plugin:window|is_focused")
      return nlohmann::json(window->is_focused());
    return nlohmann::json(nullptr);
  }

  if (cmd == "plugin:notification|is_permission_granted")
    return nlohmann::json(shell.notifier && shell.notifier->available());
  // There is no per-program consent on the freedesktop bus: a running service is the permission.
  if (cmd == "plugin:notification|request_permission")
    return nlohmann::json(shell.notifier && shell.notifier->available() ? "granted" : "denied");
  if (cmd == "plugin:notification|notify") {
    if (!shell.notifier) return make_error("desktop notifications are unavailable");
    auto sent = shell.notifier->notify(text_arg(args, "title"), text_arg(args, "body"));
    if (!sent) return make_error(sent.error());
    return nlohmann::json(nullptr);
  }
  if (cmd.substr(0, 15) == "plugin:updater|") return run_updater_command(shell, cmd, args);
  if (cmd == "plugin:process|restart") {
    if (!shell.relaunch) return make_error("relaunch is unavailable");
    shell.relaunch();
    return nlohmann::json(nullptr);
  }
  return make_error(std::string(cmd) + " is not available");
}

}  // namespace quarrow::shell
