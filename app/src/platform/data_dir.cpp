/*
 * Works out the program's folders from the environment and creates the data directory. An empty
 * variable counts as unset throughout. The override is read only by resolve_data_dir and
 * data_dir_override_active, so the application folder and the images folder stay put when it is
 * set.
 */
#include "platform/data_dir.hpp"

#include <sys/stat.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/os_error.hpp"

namespace quarrow {

namespace {

const char* non_empty_env(const char* name) {
  const char* v = std::getenv(name);
  return (v && *v) ? v : nullptr;
}

}  // namespace

std::optional<std::string> local_app_data_dir() {
  // The XDG base-directory rules: a relative value is invalid and is ignored.
  if (const char* xdg = non_empty_env("XDG_DATA_HOME"); xdg && xdg[0] == '/') return std::string(xdg);
  if (const char* home = non_empty_env("HOME")) return join_path(home, ".local/share");
  return std::nullopt;
}

std::string app_folder_path() { return join_path(local_app_data_dir().value_or("."), "quarrow"); }

std::optional<std::string> generated_images_dir() {
  auto base = local_app_data_dir();
  if (!base) return std::nullopt;
  return join_path(join_path(*base, "quarrow"), "generated-images");
}

bool data_dir_override_active() { return non_empty_env(kDataDirOverrideEnv) != nullptr; }

std::string join_path(const std::string& dir, const std::string& name) {
  // An empty `dir` adds no slash, which would turn a relative name into an absolute one.
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

Status create_dir_all(const std::string& path) {
  // Private, as the XDG base-directory rules ask of a folder an application makes.
  constexpr mode_t kMode = 0700;
  if (path.empty()) return Error{os_error_text(ENOENT)};
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return Error{os_error_text(EEXIST)};
  }
  // Make every missing ancestor first, from the top down.
  for (std::size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
    const std::string prefix = path.substr(0, pos);
    if (::mkdir(prefix.c_str(), kMode) != 0 && errno != EEXIST) return Error{os_error_text(errno)};
  }
  if (::mkdir(path.c_str(), kMode) != 0) {
    // Saved because the stat below may overwrite errno.
    const int err = errno;
    // The folder may have appeared since the first stat, made by another process or, for "/a/b/",
    // by the loop itself.
    if (err == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return Error{os_error_text(err)};
  }
  return {};
}

Expected<std::string> resolve_data_dir() {
  std::string dir;
  if (const char* over = non_empty_env(kDataDirOverrideEnv)) {
    dir = over;
  } else {
    dir = app_folder_path();
  }
  auto made = create_dir_all(dir);
  if (!made) return Error{made.error()};
  return dir;
}

}  // namespace quarrow
