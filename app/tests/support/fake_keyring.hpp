#pragma once
// A private session bus with a Secret Service on it that is out of order
// (fake_secret_service.py): one that takes calls and never answers, or one
// whose prompt never completes. A program given its address as
// DBUS_SESSION_BUS_ADDRESS finds nothing else on that bus.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "support/build_paths.hpp"
#include "support/programs.hpp"
#include "support/python.hpp"
#include "support/socket_listens.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace quarrow_test {

class FakeKeyring {
 public:
  enum class Mode { Silent, StuckPrompt, Slow };

  // `delay`: how long a Slow keyring takes to answer each call.
  explicit FakeKeyring(Mode mode, std::chrono::milliseconds delay = {}) : dir_("quarrow-fake-keyring") {
    write_file(dir_.file("bus.conf"),
               "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:path=" +
                   dir_.file("bus") +
                   "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                   "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                   "<allow own=\"*\"/></policy></busconfig>\n");
    bus_.emplace(std::vector<std::string>{program_on_path("dbus-daemon"), "--nofork",
                                          "--config-file=" + dir_.file("bus.conf")},
                 std::map<std::string, std::optional<std::string>>{});
    if (!wait_until([&] { return socket_listens(dir_.file("bus")); }, std::chrono::seconds(20))) return;
    address_ = "unix:path=" + dir_.file("bus");
    service_.emplace(
        std::vector<std::string>{python3(), source_dir() + "/app/tests/support/fake_secret_service.py",
                                 address_, mode_word(mode, delay), dir_.file("ready")},
        std::map<std::string, std::optional<std::string>>{});
    ready_ =
        wait_until([&] { return std::filesystem::exists(dir_.file("ready")); }, std::chrono::seconds(20));
  }

  static std::string mode_word(Mode mode, std::chrono::milliseconds delay) {
    if (mode == Mode::Silent) return "silent";
    if (mode == Mode::StuckPrompt) return "prompt";
    return "slow:" + std::to_string(static_cast<double>(delay.count()) / 1000.0);
  }

  // Empty when the bus or the service did not start.
  std::string address() const { return ready_ ? address_ : std::string(); }

 private:
  TempDir dir_;
  std::string address_;
  bool ready_ = false;
  std::optional<BackgroundChild> bus_;      // stopped last
  std::optional<BackgroundChild> service_;  // stopped first
};

}  // namespace quarrow_test
