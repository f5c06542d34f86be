#pragma once
// Reading the CLIs' own files and folders under the home folder: only read,
// never written. A file or folder that does not exist counts as empty.

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/expected.hpp"

namespace quarrow::catalog {

// $HOME unchanged (also when empty); "." when it is unset or not UTF-8.
std::string cli_home_folder();

// The home folder joined with the parts, by "/".
std::string home_path(std::initializer_list<std::string> parts);

// The whole file as UTF-8 text, parsed strictly as one JSON document (no
// byte-order mark, nothing but white space after it). The error is the
// reading error's text or the JSON reader's.
Expected<nlohmann::json> read_json_file(const std::string& path);

// The last component ("/" separates; trailing ones and "." components are
// ignored), with invalid UTF-8 replaced; "project" when there is none, when it
// is "..", or when it is empty.
std::string path_label_or_project(const std::string& path);

// The names in a folder in the order the listing gives them ("." and ".."
// left out); the error is the operating system's text.
Expected<std::vector<std::string>> list_folder(const std::string& path);

// With links followed.
bool is_regular_file(const std::string& path);

}  // namespace quarrow::catalog
