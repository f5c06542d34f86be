#pragma once
// The program's own window: a GTK window holding a WebKit view on the page.
// GTK and WebKit headers stay inside native_window.cpp.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/shell_commands.hpp"
#include "shell/shell_config.hpp"

namespace quarrow::shell {

struct WindowOptions {
  WindowConfig config;
  std::string url;                     // first address to load (carries the launch secret)
  std::string origin;                  // navigation stays on this origin
  std::filesystem::path web_data_dir;  // the view's local storage, kept across launches
  std::function<void(std::string_view event, std::string payload_json)> emit;
};

class NativeWindow : public WindowControls {
 public:
  // True when built with WebKitGTK and GTK could open the display.
  static bool init_toolkit(int* argc, char*** argv);
  static std::unique_ptr<NativeWindow> open(WindowOptions options);

  ~NativeWindow() override;
  void run();   // the toolkit's loop, until the window closes or `quit` is called
  void quit();  // safe from any thread

  void minimize() override;
  void toggle_maximize() override;
  bool is_maximized() override;
  bool is_focused() override;
  void close() override;
  void start_dragging() override;

  struct Impl;

 private:
  explicit NativeWindow(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quarrow::shell
