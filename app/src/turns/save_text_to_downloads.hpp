#pragma once
// Saving a text the page holds (a chat answer, a log) as a new file in the
// user's download folder. A name that is taken gets a number; nothing is ever
// overwritten.

#include <string>

#include "platform/expected.hpp"

namespace quarrow::turns {

// The download folder, else the documents folder, the desktop, the local
// application-data folder; "Unable to resolve a writable download directory."
// when the system knows none of them.
Expected<std::string> resolve_download_folder();

// Writes `content` to a new file named after `file_name` (characters no file
// name may hold become "-"; a blank name, or one of dots only, becomes
// "automation-log.txt") and gives its full path.
Expected<std::string> save_text_to_downloads(const std::string& file_name, const std::string& content);

}  // namespace quarrow::turns
