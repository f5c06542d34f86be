#pragma once
// Where git looks for hooks when it only reads: a folder of this process
// that holds none, so no repository's hook (its .git/hooks, a core.hooksPath
// its config or an included file names) runs on a read.

#include <string>
#include <string_view>

#include "platform/expected.hpp"

namespace quarrow::process {

// The empty folder, made at first use inside the private temporary folder
// (private_temp_dir) without write access for anyone, and checked before each
// use: a folder that is no longer ours and empty is made again.
Expected<std::string> no_hooks_folder();

// The same on an SSH host, where Quarrow has no folder before a read: nothing
// can ever be made beneath /dev/null, so git finds no hook there.
inline constexpr std::string_view kHostNoHooksPath = "/dev/null";

}  // namespace quarrow::process
