#pragma once
// Reading members of the CLIs' free-form JSON: a member of the wrong type
// counts as absent, and anything but an object has no members. An absent text
// goes to a CLI as null.

#include <optional>
#include <string>
#include <vector>

#include "records/json_text.hpp"

namespace quarrow::runtimes {

// The member, or null when it is missing or `value` is no object.
inline const records::Json& json_member(const records::Json& value, const char* key) {
  static const records::Json kNull;
  if (!value.is_object()) return kNull;
  const auto found = value.find(key);
  return found == value.end() ? kNull : *found;
}

inline records::Json optional_json(const std::optional<std::string>& value) {
  return value ? records::Json(*value) : records::Json(nullptr);
}

inline bool has_json_member(const records::Json& value, const char* key) {
  return value.is_object() && value.contains(key);
}

// The member when it is a string.
inline std::optional<std::string> json_string_member(const records::Json& value, const char* key) {
  const records::Json& m = json_member(value, key);
  if (!m.is_string()) return std::nullopt;
  return m.get<std::string>();
}

// The string elements of an array, in order; nothing for anything else.
inline std::vector<std::string> json_array_strings(const records::Json& value) {
  std::vector<std::string> out;
  if (!value.is_array()) return out;
  for (const auto& element : value)
    if (element.is_string()) out.push_back(element.get<std::string>());
  return out;
}

}  // namespace quarrow::runtimes
