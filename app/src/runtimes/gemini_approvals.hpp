#pragma once
// Gemini permission requests that wait for the user, and the tabs whose
// requests are answered without asking. Request ids are "<message id>:<JSON
// id>", since the CLI numbers its requests per process.

#include <set>
#include <string>

#include "runtimes/approval_registries.hpp"

namespace quarrow::runtimes {

struct GeminiApprovals {
  PendingApprovals pending;
  std::set<std::string> auto_approval_tabs;
};

}  // namespace quarrow::runtimes
