/*
 * Finds a short label for a command: what its first action says, else the file name of its first
 * word, else "shell".
 */
#include "runtimes/internal/command_label.hpp"

#include <optional>

#include "records/record_helpers.hpp"

namespace quarrow::runtimes {

using records::Json;

std::string path_file_name_text(std::string_view path) {
  std::optional<std::string_view> last;
  std::string_view rest = path;
  // Keeps the last part that counts, so a trailing slash does no harm: "/usr/bin/" gives "bin".
  while (!rest.empty()) {
    std::size_t cut = rest.find('/');
    std::string_view part = rest.substr(0, cut);
    // "." components vanish; ".." is a component but never a file name.
    if (!part.empty() && part != ".") last = part;
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  // A path without a file name, such as "/" or "a/..", comes back unchanged.
  if (!last || *last == "..") return std::string(path);
  return std::string(*last);
}

namespace {

// The pointer refers into the object and is valid only while that object lives unchanged.
const std::string* string_member(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

std::optional<std::string> action_label(const Json& actions) {
  // Only the first action is looked at; an unusable one sends command_label on to the command
  // text.
  if (!actions.is_array() || actions.empty() || !actions.front().is_object()) return std::nullopt;
  const Json& first = actions.front();
  const std::string* type = string_member(first, "type");
  if (!type) return std::nullopt;
  if (*type == "search") return "search";
  if (*type == "listFiles") return "list files";
  if (*type == "read") {
    // The given name wins over one cut from the path.
    if (const std::string* name = string_member(first, "name")) return *name;
    if (const std::string* path = string_member(first, "path")) return path_file_name_text(*path);
    return "read";
  }
  return std::nullopt;
}

}  // namespace

std::string command_label(std::string_view command, const Json& actions) {
  if (auto label = action_label(actions)) return *label;
  std::string_view word = records::first_unicode_word(command);
  if (!word.empty()) {
    std::string name = path_file_name_text(word);
    if (!records::trim_unicode_whitespace(name).empty()) return name;
  }
  return "shell";
}

}  // namespace quarrow::runtimes
