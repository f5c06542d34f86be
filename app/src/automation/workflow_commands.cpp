/*
 * Carries out the page's workflow commands by handing kWorkflowList to shared list helpers, so
 * only what is particular to workflows stands here. The commands that write first ask whether
 * writes to the app folder are allowed and return that refusal before the list is touched. Drafts
 * go through the builders on their way to the list, and an edit also hands over
 * check_merged_workflow for the merged result. A delete looks through the workflow runs before it
 * removes anything.
 */
#include "automation/workflow_commands.hpp"

#include "automation/internal/definition_lists.hpp"
#include "automation/workflow_builders.hpp"
#include "core/workspace_sources.hpp"

namespace quarrow::automation {

Expected<std::vector<Listed<AutomationWorkflow>>> list_automation_workflows(core::AppStore& store) {
  auto workflows = list_newest_first(store, kWorkflowList);
  if (!workflows) return std::move(workflows).take_error();
  return listed_with_removals(core::workspace_target_sources(store), std::move(*workflows));
}

Expected<AutomationWorkflow> get_automation_workflow(core::AppStore& store, const std::string& workflow_id) {
  return get_by_id(store, kWorkflowList, workflow_id);
}

Expected<AutomationWorkflow> create_automation_workflow(EventSink* app, core::AppStore& store,
                                                        AutomationWorkflowDraft workflow) {
  if (auto allowed = app_folder_writes_allowed(); !allowed) return Error{allowed.error()};
  return insert_first(store, app, kWorkflowList, create_workflow_from_draft(std::move(workflow)));
}

Expected<AutomationWorkflow> update_automation_workflow(EventSink* app, core::AppStore& store,
                                                        const std::string& workflow_id,
                                                        AutomationWorkflowDraft workflow,
                                                        const std::optional<std::string>& revision) {
  if (auto allowed = app_folder_writes_allowed(); !allowed) return Error{allowed.error()};
  return replace_on_revision(
      store, app, kWorkflowList, workflow_id, revision, "工作流",
      [&](const AutomationWorkflow& stored) {
        // The draft is moved from, so this callback gives its full result for one call only.
        return update_workflow_from_draft(stored, std::move(workflow));
      },
      check_merged_workflow);
}

Status delete_automation_workflow(EventSink* app, core::AppStore& store, const std::string& workflow_id) {
  if (auto allowed = app_folder_writes_allowed(); !allowed) return allowed;
  auto active = any_run_blocks<AutomationWorkflowRunList>(store, [&](const AutomationWorkflowRun& run) {
    return run.workflow_id == workflow_id && (run.status == "running" || run.status == "scheduled");
  });
  // An error means the runs could not be looked at, which differs from the answer "no": the delete
  // goes on only after a definite no.
  if (!active) return Error{active.error()};
  if (*active) return Error{kWorkflowHasActiveRuns};
  return remove_by_id(store, app, kWorkflowList, workflow_id);
}

}  // namespace quarrow::automation
