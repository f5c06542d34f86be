#pragma once
// The folders other file systems are mounted on, as this process sees them:
// read from the kernel's table, so no call goes into a mount that may never
// answer to learn it is one.

#include <set>
#include <string>

namespace quarrow {

// Empty when the table cannot be read.
std::set<std::string> mount_points();

}  // namespace quarrow
