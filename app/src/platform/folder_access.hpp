#pragma once
// A folder to work in must be listed and entered by this user; anything run
// for a workspace starts in its folder or not at all.

#include <string>

#include "platform/expected.hpp"

namespace quarrow {

// "无法进入文件夹 <path>：<the system's text>".
std::string folder_entry_failure(const std::string& path, int error);

// Refuses a path that is not a folder this user can list and enter, with the
// system's reason. Missing and non-folder paths give their own errno text.
Status require_enterable_folder(const std::string& path);

}  // namespace quarrow
