#pragma once
// Desktop notifications over org.freedesktop.Notifications on the session bus.

#include <memory>
#include <optional>
#include <string>

#include "shell/shell_commands.hpp"

namespace quarrow::shell {

// Fails softly: without a session bus or a notification service, `available()`
// is false and `notify` answers an error; nothing is printed. `bus_address`
// names a bus other than the session's own (tests).
std::unique_ptr<DesktopNotifier> make_desktop_notifier(std::optional<std::string> bus_address = std::nullopt);

}  // namespace quarrow::shell
