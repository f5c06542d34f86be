#pragma once
// The text of an operating-system error number, as the state files, the
// processes and the terminals report it.

#include <string>

namespace quarrow {

// The system's message followed by the error number, e.g.
// "No such file or directory (os error 2)".
std::string os_error_text(int err);

}  // namespace quarrow
