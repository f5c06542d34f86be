/*
 * Hands local paths and web links to other programs. Each entry point checks its input, chooses
 * program names or the desktop's own opener, and turns a failed launch into an error text. Where a
 * chosen app or browser has several candidate names, only a program that was not found leads on to
 * the next; another failure ends the attempt. Opening a single file is looser: it tries the next
 * editor after a failed launch and then falls back to the default program.
 */
#include "workspace/open_in_programs.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <variant>

#if QUARROW_HAVE_GIO
#include <gio/gio.h>
#endif

#include "core/cli_paths.hpp"
#include "core/workspace_sources.hpp"
#include "platform/ascii_text.hpp"
#include "platform/program_launch.hpp"
#include "process/child_process.hpp"
#include "process/workspace_target.hpp"
#include "records/cli_facts.hpp"
#include "records/record_helpers.hpp"
#include "workspace/workspace_paths.hpp"

namespace quarrow::workspace {

namespace {

namespace fs = std::filesystem;

// Names are case-sensitive here, so only an equal text is a duplicate.
void push_unique_candidate(std::vector<std::string>& candidates, const std::string& name) {
  if (name.empty()) return;
  for (const auto& c : candidates)
    if (c == name) return;
  candidates.push_back(name);
}

// A configured path for the three CLIs, then the PATH; unfound, the text as is.
std::string resolve_program(const std::string& text) {
  std::optional<std::string> configured;
  if (records::find_cli_facts(text)) configured = core::configured_cli_path(text);
  // An unfound name is returned unchanged, so the failure shows at launch, where callers with
  // several candidates test for ENOENT.
  if (auto found = process::find_executable_in_path(configured.value_or(text))) return *found;
  return text;
}

std::vector<std::string> launch_environment() {
  process::LaunchSpec spec;
  process::apply_child_environment(spec);
  return process::child_environment(spec.env);
}

bool exists_following_links(const std::string& path) {
  struct stat st {};
  // stat follows links, so a dangling link counts as not existing.
  return ::stat(path.c_str(), &st) == 0;
}

std::string workspace_failure(const std::string& label, const ProgramLaunch& launch) {
  // A launch that never began has an error text to report; one that ran and failed has only its
  // status.
  if (!launch.started()) return "Failed to open workspace (" + label + "): " + launch.start_error;
  return "Failed to open workspace (" + label + " returned " + launch.status_text() + ").";
}

// Asks the file manager over the session bus to show `path` selected.
bool show_item_over_bus(const std::string& path) {
#if QUARROW_HAVE_GIO
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  // Needs an absolute path and gives null otherwise, which leaves `shown` false so that the caller
  // falls back to opening the folder.
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  bool shown = false;
  if (uri) {
    const gchar* uris[] = {uri, nullptr};
    // "^as" reads the null-terminated array above as a list of strings. The call takes over the
    // floating arguments, so only the reply is released here. NO_AUTO_START asks only a file
    // manager already on the bus, and the wait ends after 2000 milliseconds, so an unresponsive
    // one cannot hold up the fallback for long.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000,
        nullptr, &error);
    shown = reply != nullptr;
    if (reply) g_variant_unref(reply);
    g_clear_error(&error);
    g_free(uri);
  }
  g_object_unref(bus);
  return shown;
#else
  (void)path;
  return false;
#endif
}

}  // namespace

std::optional<std::string> strip_wrapping_quotes(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string out = records::trim_unicode_whitespace(*text);
  // The length test keeps a lone quote from matching itself as a pair. Only one layer comes off: "
  // 'zed' " in double quotes becomes 'zed' with its single quotes kept. A pair with only blanks
  // inside ends up as no value.
  if (out.size() >= 2 && (out.front() == '"' || out.front() == '\'') && out.back() == out.front())
    out = records::trim_unicode_whitespace(std::string_view(out).substr(1, out.size() - 2));
  if (out.empty()) return std::nullopt;
  return out;
}

std::string open_launch_label(const std::optional<std::string>& app,
                              const std::optional<std::string>& command) {
  // A command wins over an app, the same precedence open_workspace_in uses, so the label names
  // what was really launched.
  if (command) return "command `" + *command + "`";
  if (app) return "app `" + *app + "`";
  return "default opener";
}

std::vector<std::string> app_launch_candidates(const std::string& app) {
  std::vector<std::string> out;
  // The text as given is tried before the known command names. "Zed" gives "Zed" and "zed", plain
  // "zed" gives one candidate, and "VS Code" gives "VS Code", "code" and "code-insiders".
  push_unique_candidate(out, records::trim_unicode_whitespace(app));
  const std::string key = ascii_lower(records::trim_unicode_whitespace(app));
  if (key == "zed" || key == "cursor" || key == "windsurf" || key == "ghostty" || key == "antigravity") {
    push_unique_candidate(out, key);
  } else if (key == "vscode" || key == "vs code" || key == "visual studio code") {
    push_unique_candidate(out, "code");
    push_unique_candidate(out, "code-insiders");
  }
  return out;
}

std::vector<std::string> browser_launch_candidates(const std::string& setting) {
  const std::string trimmed = records::trim_unicode_whitespace(setting);
  const std::string key = ascii_lower(trimmed);
  // A known browser name is replaced by its program names and not tried as typed, unlike an app
  // name. "Chrome" gives three candidates in order of preference; an unknown text is taken as the
  // program itself.
  if (key == "edge" || key == "msedge" || key == "microsoft-edge")
    return {"microsoft-edge-stable", "microsoft-edge"};
  if (key == "chrome" || key == "google-chrome") return {"google-chrome-stable", "google-chrome", "chromium"};
  if (key == "firefox") return {"firefox"};
  return {trimmed};
}

Status open_workspace_in(const std::string& path, const std::optional<std::string>& app,
                         const std::vector<std::string>& args, const std::optional<std::string>& command) {
  // The workspace's own path, blanks at its ends included.
  if (records::trim_unicode_whitespace(path).empty()) return Error{"Workspace path is required."};
  if (!exists_following_links(path)) return Error{"Workspace does not exist."};
  const auto the_command = strip_wrapping_quotes(command);
  const auto the_app = strip_wrapping_quotes(app);
  const std::string label = open_launch_label(the_app, the_command);
  // Absolute, so the path never passes for an option.
  std::error_code ec;
  // Dots are then resolved by text alone, without following links: "/srv/a/../b" becomes "/srv/b".
  // If no absolute form can be had, the path goes on as given.
  fs::path absolute = fs::absolute(path, ec);
  const std::string path_text = ec ? path : absolute.lexically_normal().string();
  std::vector<std::string> argv = args;
  // The workspace comes last, after the caller's own arguments.
  argv.push_back(path_text);
  const auto env = launch_environment();

  if (the_command) {
    // The whole command text is resolved as one program; it is not split into words, and its
    // arguments come from `args`.
    const auto launch = launch_program(resolve_program(*the_command), argv, env);
    if (!launch.ok()) return Error{workspace_failure(label, launch)};
    return {};
  }
  if (the_app) {
    std::string not_found;
    for (const auto& candidate : app_launch_candidates(*the_app)) {
      const auto launch = launch_program(resolve_program(candidate), argv, env);
      // Only a missing program moves on to the next name. One that started and failed is reported
      // at once, so a second editor does not open after an error in the first.
      if (launch.start_errno == ENOENT) {
        not_found = launch.start_error;
        continue;
      }
      if (!launch.ok()) return Error{workspace_failure(label, launch)};
      return {};
    }
    // Reached only when every candidate was missing, with the last one's message. There is at
    // least one candidate, because strip_wrapping_quotes turns blank text into no app.
    return Error{"Failed to open workspace (" + label + "): " + not_found};
  }
  // `args` is meant for a named program, so the default opener gets the path alone.
  const auto launch = launch_program("xdg-open", {path_text}, env);
  if (!launch.ok()) return Error{workspace_failure(label, launch)};
  return {};
}

Expected<OpenActionResult> open_external_url(core::AppStore& store, const std::string& url) {
  const std::string trimmed = records::trim_unicode_whitespace(url);
  const std::string lowered = ascii_lower(trimmed);
  // rfind with position 0 matches only at the start, so a scheme later in the text does not count.
  // The test uses the lower-cased copy, while the link is opened in its own case, since the part
  // after the host may depend on it.
  if (lowered.rfind("http://", 0) != 0 && lowered.rfind("https://", 0) != 0)
    return Error{"Only http and https links can be opened externally."};
  std::string browser;
  {
    // The scope ends the lock before a program is launched, so other users of the settings do not
    // wait for it.
    auto guard = store.settings->lock();
    if (!guard) return Error{guard.error()};
    browser = records::trim_unicode_whitespace((*guard)->external_link_browser);
  }
  if (browser.empty()) browser = "default";
  if (ascii_iequal(browser, "default")) {
    const auto launch = open_with_desktop(trimmed);
    if (!launch.started()) return Error{launch.start_error};
    if (!launch.ok()) return Error{"Failed to open link in browser."};
    return OpenActionResult{};
  }
  std::string not_found;
  for (const auto& candidate : browser_launch_candidates(browser)) {
    const auto launch = launch_program(resolve_program(candidate), {trimmed}, launch_environment());
    if (launch.start_errno == ENOENT) {
      not_found = launch.start_error;
      continue;
    }
    if (!launch.started()) return Error{launch.start_error};
    if (!launch.ok()) return Error{"Failed to open link in browser."};
    return OpenActionResult{};
  }
  // As with apps, this is the message of the last missing candidate; `browser` is not empty here,
  // so at least one was tried.
  return Error{not_found};
}

Expected<OpenActionResult> reveal_path_in_file_manager(const std::string& path) {
  if (!exists_following_links(path)) return Error{"File does not exist."};
  std::error_code ec;
  // Normalising keeps a trailing slash, so "/srv/docs/" has no file name and needs two steps up to
  // reach "/srv", where "/srv/docs" needs one.
  const fs::path absolute = fs::absolute(path, ec).lexically_normal();
  if (ec) return Error{"File does not exist."};
  if (show_item_over_bus(absolute.string())) return OpenActionResult{};
  // No file manager on the bus: open the folder that holds it.
  fs::path folder = absolute.has_filename() ? absolute.parent_path() : absolute.parent_path().parent_path();
  if (folder.empty()) folder = "/";
  const auto launch = open_with_desktop(folder.string());
  if (!launch.started()) return Error{launch.start_error};
  if (!launch.ok()) return Error{"Failed to reveal file location."};
  return OpenActionResult{};
}

Expected<OpenActionResult> open_workspace_file(core::AppStore& store, const std::string& project_root,
                                               const std::string& path,
                                               const std::optional<std::string>& workspace_id) {
  auto target =
      process::resolve_workspace_target(core::workspace_target_sources(store), workspace_id, project_root);
  if (!target) return Error{target.error()};
  // Refused before `path` is looked up, since a remote workspace's files are not to be sought on
  // this machine.
  if (std::holds_alternative<process::RemoteTarget>(*target))
    return Error{"Remote workspaces cannot be opened in a local editor."};
  // Links followed: what is opened lies inside the root. Another program
  // takes a path, so it gets the path the checks resolved.
  auto resolved = resolve_workspace_path(project_root, path);
  if (!resolved) return Error{"File does not exist."};
  auto contained = through_link(*resolved);
  if (!contained || !item_status(*contained)) return Error{"File does not exist."};
  const std::string file_text = contained->place();
  const fs::path file(file_text);

  const auto env = launch_environment();
  // The order is the preference. A missing editor is passed over, and so is one whose launch
  // fails, because the default program is still to come.
  for (const char* editor : {"code", "cursor", "windsurf", "code-insiders"}) {
    const auto found = process::find_executable_in_path(editor);
    if (!found) continue;
    if (launch_program(*found, {file_text}, env).ok()) return OpenActionResult{};
  }
  // The default program of a file never runs the file itself.
  const auto st = item_status(*contained);
  if (!st) return Error{"File does not exist."};
  // 0111 covers the execute bits of owner, group and others: mode 0744 is refused, 0644 goes on. A
  // .desktop file is refused by its extension whatever its mode, since it can describe a program
  // to start.
  if ((st->st_mode & 0111) != 0 || file.extension() == ".desktop") return Error{"Failed to open file."};
  const auto launch = open_with_desktop(file_text);
  if (!launch.started()) return Error{launch.start_error};
  if (!launch.ok()) return Error{"Failed to open file."};
  return OpenActionResult{};
}

}  // namespace quarrow::workspace
