/*
 * Scans user-dirs.dirs line by line for one key and falls back to the usual folder under the home
 * when no line gives a usable value. The file is read anew on each call, and one that cannot be
 * opened yields no lines, so it ends in the same fallback. Whether the resulting folder exists is
 * not checked here.
 */
#include "platform/user_dirs.hpp"

#include <cstdlib>
#include <fstream>

#include "platform/data_dir.hpp"

namespace quarrow {

namespace {

std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  // An empty variable counts as unset, so an empty XDG_CONFIG_HOME falls through to HOME.
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> user_dirs_file() {
  if (auto config = env_value("XDG_CONFIG_HOME")) return join_path(*config, "user-dirs.dirs");
  if (auto home = env_value("HOME")) return join_path(*home, ".config/user-dirs.dirs");
  return std::nullopt;
}

std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The value of `XDG_<key>_DIR="..."` on one line: quoted, with backslash
// escapes, either "$HOME" followed by nothing or "/...", or an absolute path.
std::optional<std::string> line_value(std::string_view line, std::string_view key,
                                      const std::optional<std::string>& home) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  // The opening quote is part of the match, so a commented-out line or an unquoted value is passed
  // over.
  const std::string name = "XDG_" + std::string(key) + "_DIR=\"";
  if (line.substr(0, name.size()) != name) return std::nullopt;
  line.remove_prefix(name.size());
  std::string value;
  bool closed = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // The escaped character is taken as it is, so \" does not close the value.
    if (line[i] == '\\' && i + 1 < line.size()) {
      value += line[++i];
    } else if (line[i] == '"') {
      closed = true;
      break;
    } else {
      value += line[i];
    }
  }
  if (!closed) return std::nullopt;
  // With HOME=/home/u, "$HOME/Music" gives "/home/u/Music"; "$HOMEX" fails this test and is then
  // refused as not absolute.
  if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
    if (!home) return std::nullopt;
    return *home + value.substr(5);
  }
  if (!value.empty() && value.front() == '/') return value;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> user_dir(std::string_view key, std::string_view usual_name) {
  const auto home = env_value("HOME");
  std::optional<std::string> named;
  if (auto file = user_dirs_file()) {
    std::ifstream in(*file);
    for (std::string line; std::getline(in, line);) {
      if (auto value = line_value(line, key, home)) named = std::move(value);  // the last one counts
    }
  }
  if (!named) {
    if (!home) return std::nullopt;
    named = join_path(*home, std::string(usual_name));
  }
  // Slashes are cut from both sides, so "$HOME/" also counts as the home itself.
  if (home && without_trailing_slashes(*named) == without_trailing_slashes(*home)) return std::nullopt;
  return named;
}

std::optional<std::string> download_dir() { return user_dir("DOWNLOAD", "Downloads"); }
std::optional<std::string> documents_dir() { return user_dir("DOCUMENTS", "Documents"); }
std::optional<std::string> desktop_dir() { return user_dir("DESKTOP", "Desktop"); }

}  // namespace quarrow
