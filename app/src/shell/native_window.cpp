/*
 * Loads the window module that sits beside the running program and forwards toolkit start-up,
 * window opening and file choosing to the table of functions it exports. The entry points share
 * one cached lookup, so a module that failed to load stays absent for the rest of the run. Callers
 * then see false, a null window or an error.
 */
#include "shell/native_window.hpp"

#include <dlfcn.h>

#include <iostream>
#include <mutex>
#include <system_error>

#include "platform/child_reaper.hpp"
#include "platform/no_display.hpp"
namespace quarrow::shell {

namespace {

// Loaded once and never unloaded: the window's code must outlive the window.
const WindowModule* window_module() {
  // Initialising a function-local static happens once even when threads race here, and a null
  // result is kept like any other.
  static const WindowModule* module = []() -> const WindowModule* {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return nullptr;
    const auto path = self.parent_path() / kWindowModuleFile;
    if (!std::filesystem::exists(path, ec)) return nullptr;
    // RTLD_NOW resolves the module's functions here, so a missing one shows up as a load error and
    // not at some later call.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      std::cerr << "quarrow: cannot load the window module: " << ::dlerror() << "\n";
      return nullptr;
    }
    using Entry = const WindowModule* (*)();
    auto entry = reinterpret_cast<Entry>(::dlsym(handle, kWindowModuleEntry));
    const WindowModule* found = entry ? entry() : nullptr;
    // The version is compared before any function pointer in the table is used.
    if (!found || found->version != kWindowModuleVersion) {
      std::cerr << "quarrow: " << path.string() << " is not this build's window module\n";
      return nullptr;
    }
    // The toolkit starts children of its own (the web view's processes) and reaps them itself.
    children_may_be_foreign();
    return found;
  }();
  return module;
}

}  // namespace

bool NativeWindow::init_toolkit(int* argc, char*** argv) {
  const WindowModule* module = window_module();
  return module && module->init_toolkit(argc, argv);
}

std::unique_ptr<NativeWindow> NativeWindow::open(WindowOptions options) {
  const WindowModule* module = window_module();
  if (!module) return nullptr;
  return module->open(std::move(options));
}

Expected<std::optional<std::vector<std::string>>> pick_with_toolkit(bool folder) {
  static std::mutex mutex;
  static bool ready = false;
  const WindowModule* module = window_module();
  {
    // Held across the start-up itself, so two first dialogs cannot both start the toolkit. A
    // failed start leaves `ready` false and the next call tries again.
    std::lock_guard lock(mutex);
    if (!ready && module) {
      // Already up in a window; otherwise started here, on first use.
      int argc = 1;
      char name[] = "quarrow";
      char* args[] = {name, nullptr};
      char** argv = args;
      ready = module->init_toolkit(&argc, &argv);
    }
  }
  // `ready` turns true only through a non-null module, so past this check `module` can be
  // dereferenced.
  if (!ready) return Error{kNoDisplayForDialogs};
  return module->pick(folder);
}

}  // namespace quarrow::shell
