/*
 * Picks the policy object by the mode's exact words and falls back to writing in the workspace.
 */
#include "runtimes/internal/sandbox_policy.hpp"

#include <string>

#include "records/json_text.hpp"

namespace quarrow::runtimes {

records::Json codex_sandbox_policy(std::string_view mode, std::string_view working_directory) {
  using records::Json;
  if (mode == "read-only") return Json{{"type", "readOnly"}, {"networkAccess", true}};
  if (mode == "danger-full-access") return Json{{"type", "dangerFullAccess"}};
  // Unknown and empty modes end here too, so a misspelled one does not get full access.
  return Json{{"type", "workspaceWrite"},
              {"networkAccess", true},
              {"writableRoots", Json::array({std::string(working_directory)})}};
}

}  // namespace quarrow::runtimes
