#pragma once
// The "sandboxPolicy" object of a Codex "turn/start" request.

#include <string_view>

#include "records/json_fwd.hpp"

namespace quarrow::runtimes {

// "read-only" and "danger-full-access" (exact words) get their own objects;
// every other mode writes only inside the working directory.
records::Json codex_sandbox_policy(std::string_view mode, std::string_view working_directory);

}  // namespace quarrow::runtimes
