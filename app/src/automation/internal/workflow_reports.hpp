#pragma once
// How the end of a workflow run is reported: the desktop notification, the
// activity item with the state pushed to the page, and the workflow report
// mail with its node result lines and cards.

#include <string>
#include <vector>

#include "automation/internal/workflow_engine.hpp"
#include "automation/internal/workflow_runs.hpp"

namespace quarrow::automation {

// "- <label>：<status label>；<summary>", one per node run; a summary's line
// breaks become spaces, so each stays one line.
std::vector<std::string> format_node_result_lines(const std::vector<AutomationWorkflowNodeRun>& node_runs);
std::vector<std::string> render_node_result_cards_html(
    const std::vector<AutomationWorkflowNodeRun>& node_runs);

// Sends the workflow report mail on a thread of its own when the run ended
// "completed" or "failed", its mail switch is on and the settings are ready.
void send_workflow_report_mail(const WorkflowEngineContext& context, const AutomationWorkflowRun& run);

// The ends of a walk: the last node ended; a child ended paused; a node error;
// the workflow or its node is gone.
void report_workflow_finished(const WorkflowEngineContext& context, const AutomationWorkflowRun& run);
void report_workflow_paused(const WorkflowEngineContext& context, const AutomationWorkflowRun& run,
                            const std::string& node_summary);
void report_workflow_node_error(const WorkflowEngineContext& context, const AutomationWorkflowRun& run,
                                const std::string& error);
void report_workflow_definition_missing(const WorkflowEngineContext& context,
                                        const AutomationWorkflowRun& run);

}  // namespace quarrow::automation
