#pragma once
// The program's own window: a GTK window holding a WebKit view on the page.
// It lives in a module of its own (quarrow-window.so beside the program),
// loaded only when a window is wanted, so --browser and --headless start
// without the toolkit's libraries.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.hpp"
#include "shell/shell_commands.hpp"
#include "shell/shell_config.hpp"

namespace quarrow::shell {

struct WindowOptions {
  WindowConfig config;
  std::string url;                     // first address to load: a launch address no one else saw
  std::string origin;                  // navigation stays on this origin
  std::filesystem::path web_data_dir;  // the view's local storage, kept across launches
  std::function<void(std::string_view event, std::string payload_json)> emit;
  std::function<void(const std::string& url)> open_external;  // a clicked web link
};

class NativeWindow : public WindowControls {
 public:
  // True when the window module loads and GTK could open the display.
  static bool init_toolkit(int* argc, char*** argv);
  // Only after init_toolkit succeeded.
  static std::unique_ptr<NativeWindow> open(WindowOptions options);

  virtual void run() = 0;      // the toolkit's loop, until the window closes or `quit` is called
  virtual void quit() = 0;     // safe from any thread
  virtual void present() = 0;  // raise and focus the window; safe from any thread
  // Loads the page anew from `url` (a launch address only the window saw); safe from any thread.
  virtual void load(std::string url) = 0;
};

// What the window module exports, under the C name kWindowModuleEntry.
struct WindowModule {
  int version;  // kWindowModuleVersion: a module of another build is not used
  bool (*init_toolkit)(int* argc, char*** argv);
  std::unique_ptr<NativeWindow> (*open)(WindowOptions options);
  // The file chooser for one folder or several files: picked URIs, nothing
  // when cancelled. Any thread, once the toolkit is up.
  std::optional<std::vector<std::string>> (*pick)(bool folder);
};
inline constexpr int kWindowModuleVersion = 3;

// The toolkit's file chooser, the toolkit started on first use; fails with
// kNoDisplayForDialogs when no display opens.
Expected<std::optional<std::vector<std::string>>> pick_with_toolkit(bool folder);
inline constexpr const char* kWindowModuleEntry = "quarrow_window_module";
inline constexpr const char* kWindowModuleFile = "quarrow-window.so";

}  // namespace quarrow::shell
