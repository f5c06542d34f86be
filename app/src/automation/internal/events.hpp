#pragma once
// One entry of the event log that every run and workflow run keeps, newest
// first and at most kEventLogLimit long (event_log.hpp adds entries).

#include <cstddef>
#include <optional>
#include <string>

#include "records/record_kit.hpp"

namespace quarrow::automation {

inline constexpr std::size_t kEventLogLimit = 200;

struct AutomationEvent {
  std::string id;
  std::string run_id;
  // The goal of a run, or the node of a workflow run; must be present (null
  // allowed) in the array form.
  std::optional<std::string> goal_id;
  std::string level;  // "info", "success", "warning", "error"
  std::string title;
  std::string detail;
  std::string created_at;

  bool operator==(const AutomationEvent&) const = default;
};

}  // namespace quarrow::automation

template <>
struct quarrow::records::Record<quarrow::automation::AutomationEvent> {
  static constexpr std::string_view name = "AutomationEvent";
  static constexpr auto fields() {
    using E = quarrow::automation::AutomationEvent;
    return FieldList{field("id", &E::id),
                     field("runId", &E::run_id),
                     field("goalId", &E::goal_id),
                     field("level", &E::level),
                     field("title", &E::title),
                     field("detail", &E::detail),
                     field("createdAt", &E::created_at)};
  }
};
