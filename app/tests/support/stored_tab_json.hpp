#pragma once
// A terminal tab as the page saves it with save_terminal_state, for tests
// that fill a store through the commands.

#include <string>

#include <nlohmann/json.hpp>

namespace quarrow_test {

inline nlohmann::json stored_tab_json(const std::string& id, const std::string& title,
                                      const std::string& last_active = "2026-01-01T08:00:00.000Z") {
  return {{"id", id},
          {"title", title},
          {"workspaceId", "w1"},
          {"selectedCli", "codex"},
          {"planMode", false},
          {"fastMode", false},
          {"modelOverrides", nlohmann::json::object()},
          {"permissionOverrides", nlohmann::json::object()},
          {"transportSessions", nlohmann::json::object()},
          {"draftPrompt", ""},
          {"status", "idle"},
          {"lastActiveAt", last_active}};
}

}  // namespace quarrow_test
