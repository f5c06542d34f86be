#pragma once
// What every page hears when a stored job or workflow changes (a page's save,
// a cron fire, a deletion): its id and the record as stored now, none once it
// is gone. Declared once, the event of each kind derived from its record.

#include <optional>
#include <string>
#include <string_view>

#include "automation/internal/workflows.hpp"
#include "automation/jobs.hpp"
#include "records/page_event.hpp"
#include "records/record_kit.hpp"

namespace quarrow::automation {

template <class Item>
struct DefinitionChange {
  std::string id;
  std::optional<Item> definition;  // none: deleted
};

template <class Item>
struct DefinitionKind;

template <>
struct DefinitionKind<AutomationJob> {
  static constexpr std::string_view change = "AutomationJobChange";
  static constexpr std::string_view event = "automation-job-changed";
};

template <>
struct DefinitionKind<AutomationWorkflow> {
  static constexpr std::string_view change = "AutomationWorkflowChange";
  static constexpr std::string_view event = "automation-workflow-changed";
};

template <class Item>
inline constexpr records::PageEvent<DefinitionChange<Item>> kDefinitionEvent{DefinitionKind<Item>::event};

}  // namespace quarrow::automation

template <class Item>
struct quarrow::records::Record<quarrow::automation::DefinitionChange<Item>> {
  using T = quarrow::automation::DefinitionChange<Item>;
  static constexpr std::string_view name = quarrow::automation::DefinitionKind<Item>::change;
  static constexpr auto fields() {
    return FieldList{field("id", &T::id), field("definition", &T::definition)};
  }
};
