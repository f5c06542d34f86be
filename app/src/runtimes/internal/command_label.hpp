#pragma once
// The short label of a command block: what kind of work a shell command does,
// or which program it runs.

#include <string>
#include <string_view>

#include "records/json_fwd.hpp"

namespace quarrow::runtimes {

// The first action of a Codex command item decides ("search", "read" with its
// name or file, "list files"); otherwise the file name of the command's first
// word; otherwise "shell". Pass null when there is no action list.
std::string command_label(std::string_view command, const records::Json& actions);

// The last named component of a "/"-separated path; the whole text when there
// is none (empty, a root, or ending in "..").
std::string path_file_name_text(std::string_view path);

}  // namespace quarrow::runtimes
