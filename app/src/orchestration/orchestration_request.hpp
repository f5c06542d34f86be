/*
 * Carries one page request as plain data and gives the record kit the keys to read it by. The
 * worker holds its own copy for the whole run and takes the prompt, the ids and the options of
 * each CLI run from it.
 */
#pragma once
// What one auto-orchestrated chat turn needs from the page; read from an
// object by key or from an array by position (the two maps may be left off).

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "chat/chat_requests.hpp"
#include "records/record_kit.hpp"

namespace quarrow::orchestration {

struct AutoOrchestrationRequest {
  std::string terminal_tab_id;
  std::string workspace_id;
  std::string assistant_message_id;
  std::string prompt;
  std::string project_root;
  std::string project_name;
  std::vector<chat::ChatContextTurn> recent_turns;
  // True ends the turn once the plan is written out; no step runs.
  bool plan_mode = false;
  bool fast_mode = false;
  std::optional<std::string> effort_level;
  // Keyed by CLI id, the same ids as a step's owner; a missing key leaves that CLI's model unset.
  std::map<std::string, std::string> model_overrides;
  // Read for the steps; planning and synthesis do not look here.
  std::map<std::string, std::string> permission_overrides;
  bool operator==(const AutoOrchestrationRequest&) const = default;
};

}  // namespace quarrow::orchestration

namespace quarrow::records {

template <>
struct Record<orchestration::AutoOrchestrationRequest> {
  using T = orchestration::AutoOrchestrationRequest;
  static constexpr std::string_view name = "AutoOrchestrationRequest";
  static constexpr auto fields() {
    // Array requests are read by this order, so a field inserted in the middle shifts the ones
    // after it.
    return FieldList{field("terminalTabId", &T::terminal_tab_id),
                     field("workspaceId", &T::workspace_id),
                     field("assistantMessageId", &T::assistant_message_id),
                     field("prompt", &T::prompt),
                     field("projectRoot", &T::project_root),
                     field("projectName", &T::project_name),
                     field("recentTurns", &T::recent_turns, use_default),
                     field("planMode", &T::plan_mode),
                     field("fastMode", &T::fast_mode),
                     field("effortLevel", &T::effort_level),
                     field("modelOverrides", &T::model_overrides, use_default),
                     field("permissionOverrides", &T::permission_overrides, use_default)};
  }
};

}  // namespace quarrow::records
