#pragma once
// The shell's own commands ("plugin:<module>|<command>") and what the page may call.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "commands/command_table.hpp"
#include "platform/expected.hpp"
#include "shell/shell_config.hpp"
#include "shell/updater/self_updater.hpp"

namespace quarrow::shell {

// Implemented by the native window; absent in --browser and --headless modes.
class WindowControls {
 public:
  virtual ~WindowControls() = default;
  virtual void minimize() = 0;
  virtual void toggle_maximize() = 0;
  virtual bool is_maximized() = 0;
  virtual bool is_focused() = 0;
  virtual void close() = 0;
  virtual void start_dragging() = 0;
};

class DesktopNotifier {
 public:
  virtual ~DesktopNotifier() = default;
  virtual bool available() = 0;
  virtual Status notify(const std::string& title, const std::string& body) = 0;
};

struct ShellFacilities {
  const ShellConfig* config = nullptr;
  std::function<WindowControls*()> window;  // nullptr while there is no window
  DesktopNotifier* notifier = nullptr;
  std::function<void()> relaunch;
  std::function<Status()> end_page_access;  // every page's access, for good
  SelfUpdater* updater = nullptr;           // absent: the updater reads as not configured
  std::function<void(std::string_view event, std::string payload_json)> emit;
};

// Download progress of the updater, as {rid, event, data}.
inline constexpr std::string_view kUpdaterProgressEvent = "quarrow://updater-progress";

inline constexpr std::string_view kShellCommandPrefix = "plugin:";
inline constexpr std::string_view kNoWindowError = "Quarrow has no native window in this mode.";

bool is_shell_command(std::string_view cmd);
// The page's grant: only the shell calls the page uses, the rows of this table.
std::span<const commands::CommandSpec> shell_command_table();
bool shell_command_granted(std::string_view cmd);
// How a granted shell call runs (a call that waits on a server or the bus
// runs in its lane); nothing for one not granted.
std::optional<commands::RunsAs> shell_command_runs(std::string_view cmd);

Expected<nlohmann::json> run_shell_command(const ShellFacilities& shell, std::string_view cmd,
                                           const nlohmann::json& args);

}  // namespace quarrow::shell
