#pragma once
// The user's special folders as xdg-user-dirs names them in user-dirs.dirs
// ($XDG_CONFIG_HOME, else ~/.config), each with its usual folder under $HOME
// when the file does not name it. A folder set to $HOME itself is switched
// off and gives nothing; so does a folder whose home is unknown.

#include <optional>
#include <string>
#include <string_view>

namespace quarrow {

// `key` is the middle of the variable name: "DOWNLOAD" for XDG_DOWNLOAD_DIR.
std::optional<std::string> user_dir(std::string_view key, std::string_view usual_name);

std::optional<std::string> download_dir();   // else ~/Downloads
std::optional<std::string> documents_dir();  // else ~/Documents
std::optional<std::string> desktop_dir();    // else ~/Desktop

}  // namespace quarrow
