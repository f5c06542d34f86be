#pragma once
// What kind of file a path names, links followed.

#include <string>

namespace quarrow {

// True when the path names a folder, or a link to one.
bool is_folder(const std::string& path);

}  // namespace quarrow
