#pragma once
// A terminal tab and a session's messages as the page saves them
// (save_terminal_state, append_chat_messages), for tests that fill a store
// through the commands.

#include <string>
#include <vector>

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

// One seed of append_chat_messages: the session "s-<tab>" of workspace w1 and its messages.
inline nlohmann::json stored_seed_json(const std::string& tab_id,
                                       const std::vector<nlohmann::json>& messages) {
  return {{"terminalTabId", tab_id},
          {"session",
           {{"id", "s-" + tab_id},
            {"terminalTabId", tab_id},
            {"workspaceId", "w1"},
            {"projectRoot", "/srv/demo"},
            {"projectName", "demo"},
            {"messages", nlohmann::json::array()},
            {"createdAt", "c"},
            {"updatedAt", "u"}}},
          {"messages", messages}};
}

}  // namespace quarrow_test
