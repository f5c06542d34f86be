/*
 * Finds a work tree's git folder, then the excludes file that git's configuration names for it.
 * git_common_dir starts from git_dir and moves to the shared folder if there is one; a caller
 * passes that folder to git_global_excludes_path so the repository's own config is read last. Each
 * configuration text goes through core_excludes_file_in, and a later file's answer replaces an
 * earlier one. A file that yields no text counts as absent.
 */
#include "platform/git_ignore_sources.hpp"

#include <pwd.h>

#include <cctype>
#include <cstdlib>
#include <vector>

#include "platform/ascii_text.hpp"
#include "platform/atomic_file.hpp"
#include "platform/file_kind.hpp"
#include "platform/outside_file.hpp"

namespace quarrow {
namespace {

std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// The files read here end in a newline that would otherwise become part of the path.
std::string trim_line_end(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '\t'))
    s.pop_back();
  return s;
}

// Joins without normalising: "/w" and "../g" give "/w/../g", which the system resolves when the
// path is used.
std::string join_relative(const std::string& base, const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  return base + "/" + path;
}

// git's boolean spellings for an environment switch.
bool env_true(const char* name) {
  // An unset variable reads as empty and so as false.
  const std::string v = ascii_lower(env_or_empty(name));
  return v == "1" || v == "true" || v == "yes" || v == "on";
}

// $XDG_CONFIG_HOME/git/<name>, or $HOME/.config/git/<name> when the variable
// is unset or empty.
std::optional<std::string> xdg_git_file(const char* name) {
  const std::string xdg = env_or_empty("XDG_CONFIG_HOME");
  if (!xdg.empty()) return xdg + "/git/" + name;
  const char* home = std::getenv("HOME");
  if (!home) return std::nullopt;
  return std::string(home) + "/.config/git/" + name;
}

// "~" and "~/..." name the home folder, "~user/..." that user's.
std::optional<std::string> expand_home(const std::string& path) {
  if (path.empty() || path[0] != '~') return path;
  const std::size_t slash = path.find('/');
  // For "~ann/x" the slash is at 4, so the user is "ann" and the rest "/x"; a bare "~" leaves both
  // empty.
  const std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  const std::string rest = slash == std::string::npos ? std::string() : path.substr(slash);
  if (user.empty()) {
    const char* home = std::getenv("HOME");
    if (!home) return std::nullopt;
    return std::string(home) + rest;
  }
  struct passwd pw {};
  struct passwd* found = nullptr;
  // The strings in pw point into this buffer, so it must live until pw_dir has been copied.
  std::vector<char> buf(16384);
  // A return of 0 with found still null means there is no such user.
  if (::getpwnam_r(user.c_str(), &pw, buf.data(), buf.size(), &found) != 0 || !found) return std::nullopt;
  return std::string(found->pw_dir) + rest;
}

// The cast matters: isalnum is undefined for a negative char, which a byte above 127 can be.
bool key_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; }

}  // namespace

std::optional<std::string> git_dir(const std::string& work_tree) {
  std::string dir = work_tree + "/.git";
  if (is_folder(dir)) return dir;
  auto text = read_outside_file(dir, kOutsideFileBytes);
  if (!text) return std::nullopt;
  std::string line = trim_line_end(*text);
  constexpr std::string_view kPrefix = "gitdir: ";
  if (line.compare(0, kPrefix.size(), kPrefix) != 0) return std::nullopt;
  dir = join_relative(work_tree, line.substr(kPrefix.size()));
  // Whichever branch answers, the folder existed when it was checked.
  if (!is_folder(dir)) return std::nullopt;
  return dir;
}

std::optional<std::string> git_common_dir(const std::string& work_tree) {
  auto own = git_dir(work_tree);
  if (!own) return std::nullopt;
  // A linked work tree keeps info/ and config in the main repository's folder.
  if (auto common = read_outside_file(*own + "/commondir", kOutsideFileBytes)) {
    // The name is relative to the linked tree's own git folder: "../.." read in
    // /r/.git/worktrees/w leads to /r/.git. If it names no folder, the own folder is returned
    // instead.
    const std::string named = join_relative(*own, trim_line_end(*common));
    if (is_folder(named)) return named;
  }
  return own;
}

// One pass over the text, where each round starts at whitespace, a comment, a header or a key.
// Wherever the scan stops early, the last value found so far still counts.
std::optional<std::string> core_excludes_file_in(std::string_view t) {
  std::optional<std::string> found;
  std::string section;
  std::size_t i = 0;
  auto skip_to_line_end = [&] {
    while (i < t.size() && t[i] != '\n') ++i;
  };
  while (i < t.size()) {
    const char c = t[i];
    // Newlines are consumed here, because the comment skip and the value loop both stop in front
    // of them.
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '#' || c == ';') {
      skip_to_line_end();
    } else if (c == '[') {
      // "[core]" counts; "[core "sub"]" and "[core.sub]" are other sections.
      ++i;
      section.clear();
      while (i < t.size() && t[i] != ']' && t[i] != '\n') {
        // Lower case on both section and key makes "[Core] ExcludesFile" match.
        section += ascii_lower(t[i]);
        ++i;
      }
      if (i < t.size() && t[i] == ']') {
        ++i;
      } else {
        return found;  // a broken header ends what git would read
      }
      while (!section.empty() && std::isspace(static_cast<unsigned char>(section.back()))) section.pop_back();
    } else if (std::isalpha(static_cast<unsigned char>(c))) {
      std::string key;
      while (i < t.size() && key_char(t[i])) key += ascii_lower(t[i++]);
      while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
      if (i >= t.size() || t[i] != '=') {
        // A key without "=" is a boolean; it names no file.
        skip_to_line_end();
        continue;
      }
      ++i;
      while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
      std::string value;
      // Unquoted spaces are only counted until another character proves they are not trailing: "a
      // b  " adds the two inner spaces before "b" and drops the last two.
      std::size_t pending_spaces = 0;
      bool quoted = false;
      while (i < t.size()) {
        const char v = t[i];
        if (v == '\n' && !quoted) break;
        if (v == '\\' && i + 1 < t.size()) {
          const char e = t[i + 1];
          i += 2;
          if (e == '\n') continue;  // a line continued
          value.append(pending_spaces, ' ');
          pending_spaces = 0;
          // An escaped quote or backslash stands for itself.
          value += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'b' ? '\b' : e;
          continue;
        }
        ++i;
        if (v == '"') {
          quoted = !quoted;
        } else if (!quoted && (v == '#' || v == ';')) {
          skip_to_line_end();
          break;
        } else if (!quoted && std::isspace(static_cast<unsigned char>(v))) {
          // Spaces ahead of the value's first character are dropped.
          if (!value.empty()) ++pending_spaces;
        } else {
          value.append(pending_spaces, ' ');
          pending_spaces = 0;
          value += v;
        }
      }
      // "excludesFile =" stores an empty string, not nullopt: the caller must tell "set to
      // nothing" from "not set".
      if (section == "core" && key == "excludesfile") found = value;
    } else {
      return found;  // a line git cannot read ends the file for it too
    }
  }
  return found;
}

std::optional<std::string> git_global_excludes_path(const std::string& work_tree,
                                                    const std::optional<std::string>& common_dir) {
  std::vector<std::string> files;
  if (!env_true("GIT_CONFIG_NOSYSTEM")) {
    const std::string system = env_or_empty("GIT_CONFIG_SYSTEM");
    files.push_back(system.empty() ? "/etc/gitconfig" : system);
  }
  // When set, even to an empty string, this variable replaces both per-user files; the empty name
  // is skipped in the loop below.
  if (const char* global = std::getenv("GIT_CONFIG_GLOBAL")) {
    files.push_back(global);
  } else {
    if (auto xdg = xdg_git_file("config")) files.push_back(*xdg);
    if (const char* home = std::getenv("HOME")) files.push_back(std::string(home) + "/.gitconfig");
  }
  if (common_dir) files.push_back(*common_dir + "/config");

  std::optional<std::string> configured;
  // The list runs from lowest to highest precedence, so its order must be kept.
  for (const auto& f : files) {
    if (f.empty()) continue;
    auto text = read_outside_file(f, kOutsideFileBytes);
    if (!text) continue;
    if (auto v = core_excludes_file_in(*text)) configured = std::move(v);
  }
  // The default applies only if no file set the key. A last value that is empty turns the global
  // excludes off instead.
  if (!configured) return xdg_git_file("ignore");
  if (configured->empty()) return std::nullopt;
  auto expanded = expand_home(*configured);
  if (!expanded) return std::nullopt;
  return join_relative(work_tree, *expanded);
}

}  // namespace quarrow
