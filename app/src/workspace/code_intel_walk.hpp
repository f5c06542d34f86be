#pragma once
// The walk that finds the candidate files of code intelligence: the ignore
// files' walk with the fixed folder names of build output, tool caches and
// dependencies left out.

#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.hpp"

namespace quarrow::workspace {

// True for the fourteen folder names the walk never enters below its root
// (compared exactly, case included).
bool is_skipped_code_dir(std::string_view name);

struct CodeWalk {
  std::string root;                // canonical
  std::vector<std::string> files;  // regular files below the root, "/"-joined, in walk order
};

// Links are not followed and entries that cannot be read are passed over; the
// only failure is a root that cannot be opened (the operating system's text).
Expected<CodeWalk> walk_code_files(const std::string& root);

}  // namespace quarrow::workspace
