#pragma once
// The hand-over request the page sends for the offline HOME's workspace, tab
// "tab-1", from one CLI to another.

#include <string>

#include <nlohmann/json.hpp>

#include "peers/peer_support.hpp"

namespace quarrow_test::peers {

inline nlohmann::json handoff_request(const OfflineHome& home, const std::string& from_cli,
                                      const std::string& to_cli) {
  return {{"terminalTabId", "tab-1"}, {"workspaceId", "ws-1"}, {"projectRoot", home.workspace()},
          {"projectName", "work"},    {"fromCli", from_cli},   {"toCli", to_cli}};
}

}  // namespace quarrow_test::peers
