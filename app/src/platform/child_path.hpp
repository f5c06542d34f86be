#pragma once
// The path of an entry of a folder, as the folder walks build it: the folder
// path as given, one "/" and the name ("/" itself gets no second one).

#include <string>
#include <string_view>

namespace quarrow {

inline std::string child_path(const std::string& dir, std::string_view name) {
  std::string path;
  path.reserve(dir.size() + 1 + name.size());
  path += dir;
  if (dir != "/") path += '/';
  path += name;
  return path;
}

}  // namespace quarrow
