#pragma once
// Turning a workflow draft into a stored workflow: the validation with its
// fixed order of sentences, the per-node and per-edge steps, the two builders,
// and the repair of workflows read from the store.

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "automation/internal/workflows.hpp"
#include "automation/jobs.hpp"
#include "platform/expected.hpp"

namespace quarrow::automation {

// A draft that passed validation: every field normalised, the entry node
// named, the nodes and edges as stored.
using ValidatedWorkflowDraft = AutomationWorkflowDefinition;

using NodeIdSet = std::set<std::string, std::less<>>;
using EdgeResultSet = std::set<std::pair<std::string, std::string>>;

// The grid place of the node at 0-based position i: three to a row.
AutomationWorkflowNodeLayout default_node_layout(std::size_t position);

// "success" or "fail" from any letter case and surrounding white space.
Expected<std::string> parse_edge_result(std::string_view text);

// One node draft at its list position; its id joins `taken`
// ("Workflow node ids must be unique." when it was there).
Expected<AutomationWorkflowNode> normalize_workflow_node_draft(AutomationWorkflowNodeDraft draft,
                                                               std::size_t position, NodeIdSet& taken);
// One edge draft against the ids of the normalised nodes; its (source, result)
// pair joins `taken`.
Expected<AutomationWorkflowEdge> normalize_workflow_edge_draft(AutomationWorkflowEdgeDraft draft,
                                                               const NodeIdSet& node_ids,
                                                               EdgeResultSet& taken);

// The entry must be a node and no loop may be reachable from it. The walk
// keeps its own stack, so a chain of any length is fine.
Status validate_workflow_entry(const std::string& entry_node_id,
                               const std::vector<AutomationWorkflowNode>& nodes,
                               const std::vector<AutomationWorkflowEdge>& edges);

// The checks in their fixed order; the first failing one's sentence.
Expected<ValidatedWorkflowDraft> validate_workflow_draft(AutomationWorkflowDraft draft);

// A workflow as a whole, as a merge of two saves made it: nodes, each edge between two of them
// and one per result, the entry and no loop.
Status check_merged_workflow(const AutomationWorkflow& workflow);

Expected<AutomationWorkflow> create_workflow_from_draft(AutomationWorkflowDraft draft);
// The replacement of `stored`: its id and creation time, and its last firing
// only while the schedule stays byte for byte the same.
Expected<AutomationWorkflow> update_workflow_from_draft(const AutomationWorkflow& stored,
                                                        AutomationWorkflowDraft draft);

// The repair of workflows read from the store, with the job list (possibly
// empty) that linked nodes take their goal, outcome and modes from. A stored
// schedule the parser now refuses is kept as it is, with one line on stderr.
void normalize_automation_workflows(std::vector<AutomationWorkflow>& workflows,
                                    const std::vector<AutomationJob>& jobs);

}  // namespace quarrow::automation
