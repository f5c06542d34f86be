#pragma once
// Jobs and workflows as their lists show them: each with the refusal its runs
// meet when the workspace it names was removed, so its card says so before
// anyone presses run.

#include <optional>
#include <string>
#include <vector>

#include "automation/internal/workflows.hpp"
#include "automation/jobs.hpp"
#include "platform/expected.hpp"
#include "process/workspace_target.hpp"
#include "records/record_kit.hpp"

namespace quarrow::automation {

template <class Definition>
struct Listed : Definition {
  std::optional<std::string> workspace_removed;
};

// Each definition with the refusal of its workspace (process::workspace_removal).
template <class Definition>
Expected<std::vector<Listed<Definition>>> listed_with_removals(const process::WorkspaceTargetSources& sources,
                                                               std::vector<Definition> definitions) {
  std::vector<Listed<Definition>> listed;
  listed.reserve(definitions.size());
  for (auto& d : definitions) {
    auto removed = process::workspace_removal(sources, d.workspace_id);
    if (!removed) return std::move(removed).take_error();
    listed.push_back(Listed<Definition>{std::move(d), std::move(*removed)});
  }
  return listed;
}

// A job or workflow about to run: refused with the words when its workspace was removed.
Status refuse_removed_workspace(const process::WorkspaceTargetSources& sources,
                                const std::string& workspace_id);

}  // namespace quarrow::automation

template <>
struct quarrow::records::Record<quarrow::automation::Listed<quarrow::automation::AutomationJob>> {
  static constexpr std::string_view name = "ListedAutomationJob";
  static constexpr auto fields() {
    using L = quarrow::automation::Listed<quarrow::automation::AutomationJob>;
    return concat_fields(Record<quarrow::automation::AutomationJob>::fields(),
                         FieldList{field("workspaceRemoved", &L::workspace_removed, use_default)});
  }
};

template <>
struct quarrow::records::Record<quarrow::automation::Listed<quarrow::automation::AutomationWorkflow>> {
  static constexpr std::string_view name = "ListedAutomationWorkflow";
  static constexpr auto fields() {
    using L = quarrow::automation::Listed<quarrow::automation::AutomationWorkflow>;
    return concat_fields(Record<quarrow::automation::AutomationWorkflow>::fields(),
                         FieldList{field("workspaceRemoved", &L::workspace_removed, use_default)});
  }
};
