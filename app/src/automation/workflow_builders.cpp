/*
 * Builds workflows from drafts and repairs stored ones. A draft runs through
 * validate_workflow_draft, which normalises the nodes, then the entry, then the edges against the
 * collected node ids, and walks the graph for loops before it fills in the remaining values; the
 * first error ends it. Creating and updating both take that path and then set the id and time
 * stamps. Stored workflows go through normalize_automation_workflows instead, which mends values
 * in place and returns no error. check_merged_workflow checks a finished workflow and changes
 * nothing.
 */
#include "automation/workflow_builders.hpp"

#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "automation/internal/vocabularies.hpp"
#include "automation/text_rules.hpp"
#include "automation/time_stamps.hpp"
#include "platform/ids.hpp"
#include "records/record_helpers.hpp"

namespace quarrow::automation {

namespace {

constexpr const char* kLoops = "Workflow loops are not supported in this version.";
constexpr const char* kEntryInvalid = "Workflow entry node is invalid.";

// An absent layout, a NaN and an infinity all count as no layout, and callers then use the grid
// position.
bool finite_layout(const std::optional<AutomationWorkflowNodeLayout>& layout) {
  return layout && std::isfinite(layout->x) && std::isfinite(layout->y);
}

using Successors = std::unordered_map<std::string_view, std::vector<std::string_view>>;

// Depth first from `entry`: a successor still on the walk's path closes a
// loop; a finished one is not walked again.
Status reject_workflow_loops(std::string_view entry, const Successors& successors) {
  // The walk keeps its own stack instead of recursing, so a long chain of nodes does not deepen
  // the call stack. `next` is the successor to try when the walk comes back to this node.
  struct Frame {
    std::string_view node;
    std::size_t next = 0;
  };
  std::unordered_set<std::string_view> path{entry};
  std::unordered_set<std::string_view> finished;
  std::vector<Frame> stack;
  stack.push_back({entry});
  while (!stack.empty()) {
    // The reference holds only until push_back, which may move the frames, so nothing reads `top`
    // after a push in the same round.
    Frame& top = stack.back();
    auto found = successors.find(top.node);
    if (found != successors.end() && top.next < found->second.size()) {
      std::string_view successor = found->second[top.next++];
      // With edges A to B, A to C, B to D and C to D, D is already finished when C reaches it: two
      // ways to one node are no loop.
      if (finished.contains(successor)) continue;
      // The insert fails when the successor is already on the path, as in A to B to A. A node that
      // points to itself is caught the same way.
      if (!path.insert(successor).second) return Error{kLoops};
      stack.push_back({successor});
      continue;
    }
    path.erase(top.node);
    finished.insert(top.node);
    stack.pop_back();
  }
  return {};
}

// Null when the node names no job or the job is not in the list; the caller's job-based steps then
// do nothing. The pointer is into `jobs`.
const AutomationJob* linked_job(const AutomationWorkflowNode& node, const std::vector<AutomationJob>& jobs) {
  if (!node.job_id) return nullptr;
  for (const AutomationJob& job : jobs) {
    if (job.id == *node.job_id) return &job;
  }
  return nullptr;
}

void normalize_stored_node(AutomationWorkflowNode& node, std::size_t position,
                           const std::vector<AutomationJob>& jobs) {
  const AutomationJob* job = linked_job(node, jobs);
  // Goal and outcome are filled in before the label is derived and before the comparisons below,
  // so a linked node with a blank goal and label gets its title from the job's goal.
  if (job && records::is_blank(node.goal)) node.goal = job->goal;
  if (job && records::is_blank(node.expected_outcome)) node.expected_outcome = job->expected_outcome;
  node.label = trimmed_or_default(node.label, derive_title_from_text(node.goal));
  node.goal = records::trim_unicode_whitespace(node.goal);
  node.expected_outcome = records::trim_unicode_whitespace(node.expected_outcome);
  // A node that still runs its job's goal takes the job's mode, and one that
  // still expects the job's outcome its permission profile.
  node.execution_mode = normalize_node_execution_mode(node.execution_mode);
  // An unknown mode has just become "inherit", so it takes the job's mode too. The match is exact,
  // on the trimmed goal; a node with a goal of its own stays at "inherit".
  if (job && node.execution_mode == "inherit" && node.goal == job->goal) {
    node.execution_mode = normalize_execution_mode(job->default_execution_mode);
  }
  node.permission_profile = normalize_node_permission_profile(node.permission_profile);
  if (job && node.permission_profile == "inherit" && node.expected_outcome == job->expected_outcome) {
    node.permission_profile = normalize_permission_profile(job->permission_profile);
  }
  if (!finite_layout(node.layout)) node.layout = default_node_layout(position);
}

}  // namespace

// Three nodes to a row, 320 apart, with rows 220 apart. Position 4 is column 1 of row 1, which
// gives x 480 and y 360; the row comes from integer division.
AutomationWorkflowNodeLayout default_node_layout(std::size_t position) {
  return {static_cast<double>(position % 3) * 320 + 160, static_cast<double>(position / 3) * 220 + 140};
}

// Unlike the normalisers, this refuses an unknown word instead of falling back, though case and
// outer white space still do not matter.
Expected<std::string> parse_edge_result(std::string_view text) {
  std::string word = vocabulary_word(text);
  if (word == "success" || word == "fail") return word;
  return Error{"Workflow edges only support `success` or `fail`."};
}

// An id is trimmed, or made when blank, and recorded in `taken`, which must be shared by all nodes
// of one draft. Blank goals and outcomes pass here; validate_workflow_draft refuses them
// afterwards.
Expected<AutomationWorkflowNode> normalize_workflow_node_draft(AutomationWorkflowNodeDraft draft,
                                                               std::size_t position, NodeIdSet& taken) {
  AutomationWorkflowNode node;
  auto id = normalize_optional_text(std::move(draft.id));
  node.id = id ? std::move(*id) : make_id("wf-node");
  if (!taken.insert(node.id).second) return Error{"Workflow node ids must be unique."};
  node.job_id = normalize_optional_text(std::move(draft.job_id));
  node.label = trimmed_option_or_default(std::move(draft.label), derive_title_from_text(draft.goal));
  node.goal = records::trim_unicode_whitespace(draft.goal);
  node.expected_outcome = records::trim_unicode_whitespace(draft.expected_outcome);
  node.execution_mode = normalize_node_execution_mode(draft.execution_mode);
  node.permission_profile = normalize_node_permission_profile(draft.permission_profile);
  node.reuse_session = draft.reuse_session;
  node.layout = finite_layout(draft.layout) ? *draft.layout : default_node_layout(position);
  return node;
}

// Needs the ids of all nodes, so the nodes must be normalised first.
Expected<AutomationWorkflowEdge> normalize_workflow_edge_draft(AutomationWorkflowEdgeDraft draft,
                                                               const NodeIdSet& node_ids,
                                                               EdgeResultSet& taken) {
  AutomationWorkflowEdge edge;
  edge.from_node_id = records::trim_unicode_whitespace(draft.from_node_id);
  edge.to_node_id = records::trim_unicode_whitespace(draft.to_node_id);
  if (edge.from_node_id.empty() || edge.to_node_id.empty()) {
    return Error{"Workflow edges must reference both source and target nodes."};
  }
  if (!node_ids.contains(edge.from_node_id) || !node_ids.contains(edge.to_node_id)) {
    return Error{"Workflow edges must reference existing nodes."};
  }
  auto on = parse_edge_result(draft.on);
  if (!on) return Error{on.error()};
  edge.on = std::move(*on);
  // The key is source and result: a node can have one "success" and one "fail" edge, but a second
  // "success" edge is refused even when it leads elsewhere.
  if (!taken.emplace(edge.from_node_id, edge.on).second) {
    return Error{"Each workflow node can only have one edge per result."};
  }
  return edge;
}

// Walks only the nodes that can be reached from the entry. The sets hold views into the arguments,
// which must stay unchanged until the walk ends.
Status validate_workflow_entry(const std::string& entry_node_id,
                               const std::vector<AutomationWorkflowNode>& nodes,
                               const std::vector<AutomationWorkflowEdge>& edges) {
  std::unordered_set<std::string_view> ids;
  for (const auto& node : nodes) ids.insert(node.id);
  if (!ids.contains(entry_node_id)) return Error{kEntryInvalid};
  // The result an edge is taken on plays no part: any cycle is a loop.
  Successors successors;
  for (const auto& edge : edges) successors[edge.from_node_id].push_back(edge.to_node_id);
  return reject_workflow_loops(entry_node_id, successors);
}

Expected<ValidatedWorkflowDraft> validate_workflow_draft(AutomationWorkflowDraft draft) {
  if (draft.nodes.empty()) return Error{"At least one workflow node is required."};
  ValidatedWorkflowDraft out;
  NodeIdSet node_ids;
  out.nodes.reserve(draft.nodes.size());
  for (std::size_t i = 0; i < draft.nodes.size(); ++i) {
    auto node = normalize_workflow_node_draft(std::move(draft.nodes[i]), i, node_ids);
    if (!node) return Error{node.error()};
    out.nodes.push_back(std::move(*node));
  }
  // Two passes, so a missing goal in any node is reported before a missing outcome in an earlier
  // one.
  for (const auto& node : out.nodes) {
    if (node.goal.empty()) return Error{"Each workflow node must define a task goal."};
  }
  for (const auto& node : out.nodes) {
    if (node.expected_outcome.empty()) return Error{"Each workflow node must define an expected outcome."};
  }
  auto entry = normalize_optional_text(std::move(draft.entry_node_id));
  // Without a given entry the first node takes its place; the empty-list check at the top makes
  // front() valid.
  out.entry_node_id = entry ? std::move(*entry) : out.nodes.front().id;
  // validate_workflow_entry checks this again; testing it here reports a bad entry ahead of any
  // edge error.
  if (!node_ids.contains(out.entry_node_id)) return Error{kEntryInvalid};
  EdgeResultSet results;
  out.edges.reserve(draft.edges.size());
  for (auto& edge_draft : draft.edges) {
    auto edge = normalize_workflow_edge_draft(std::move(edge_draft), node_ids, results);
    if (!edge) return Error{edge.error()};
    out.edges.push_back(std::move(*edge));
  }
  if (auto walked = validate_workflow_entry(out.entry_node_id, out.nodes, out.edges); !walked) {
    return Error{walked.error()};
  }
  out.workspace_id = trimmed_or_default(draft.workspace_id, "workspace");
  out.project_root = records::trim_unicode_whitespace(draft.project_root);
  out.project_name = trimmed_or_default(draft.project_name, "Workspace");
  out.name = normalize_workflow_name(draft.name);
  out.description = normalize_optional_text(std::move(draft.description));
  auto cron = normalize_cron_expression(std::move(draft.cron_expression));
  if (!cron) return Error{cron.error()};
  out.cron_expression = std::move(*cron);
  out.default_context_strategy = normalize_context_strategy(draft.default_context_strategy);
  out.default_execution_mode = normalize_execution_mode(draft.default_execution_mode);
  out.default_permission_profile = normalize_permission_profile(draft.default_permission_profile);
  out.email_notification_enabled = draft.email_notification_enabled;
  out.enabled = draft.enabled;
  return out;
}

// Compares ids and results exactly as they stand, without the trimming a draft gets. The edge ends
// are checked before the walk, which does not look for missing targets itself.
Status check_merged_workflow(const AutomationWorkflow& workflow) {
  if (workflow.nodes.empty()) return Error{"At least one workflow node is required."};
  NodeIdSet ids;
  for (const auto& node : workflow.nodes) ids.insert(node.id);
  EdgeResultSet results;
  for (const auto& edge : workflow.edges) {
    if (!ids.contains(edge.from_node_id) || !ids.contains(edge.to_node_id))
      return Error{"Each workflow edge must connect two nodes of the workflow."};
    if (!results.emplace(edge.from_node_id, edge.on).second)
      return Error{"Each workflow node can only have one edge per result."};
  }
  return validate_workflow_entry(workflow.entry_node_id, workflow.nodes, workflow.edges);
}

namespace {

// Id, time stamps and last trigger are not set here; the callers do that.
AutomationWorkflow workflow_from(ValidatedWorkflowDraft validated) {
  AutomationWorkflow workflow;
  static_cast<AutomationWorkflowDefinition&>(workflow) = std::move(validated);
  return workflow;
}

}  // namespace

Expected<AutomationWorkflow> create_workflow_from_draft(AutomationWorkflowDraft draft) {
  const std::string now = now_time_stamp();
  auto validated = validate_workflow_draft(std::move(draft));
  if (!validated) return Error{validated.error()};
  AutomationWorkflow workflow = workflow_from(std::move(*validated));
  workflow.id = make_id("wf");
  workflow.created_at = now;
  workflow.updated_at = now;
  return workflow;
}

// The draft replaces the whole definition. Only the id, the creation time and, for an unchanged
// schedule, the last trigger time come from `stored`.
Expected<AutomationWorkflow> update_workflow_from_draft(const AutomationWorkflow& stored,
                                                        AutomationWorkflowDraft draft) {
  auto validated = validate_workflow_draft(std::move(draft));
  if (!validated) return Error{validated.error()};
  AutomationWorkflow workflow = workflow_from(std::move(*validated));
  workflow.id = stored.id;
  workflow.created_at = stored.created_at;
  // The draft's expression is already trimmed here, so added outer white space is no change of
  // schedule. A changed one starts without the old trigger time.
  if (workflow.cron_expression == stored.cron_expression)
    workflow.last_triggered_at = stored.last_triggered_at;
  workflow.updated_at = now_time_stamp();
  return workflow;
}

// Edges are left as stored and no loop check is made. With empty `jobs` the nodes are still
// normalised, but nothing is filled in from linked jobs.
void normalize_automation_workflows(std::vector<AutomationWorkflow>& workflows,
                                    const std::vector<AutomationJob>& jobs) {
  for (AutomationWorkflow& w : workflows) {
    w.name = normalize_workflow_name(w.name);
    w.project_name = trimmed_or_default(w.project_name, "Workspace");
    w.cron_expression = normalize_stored_cron_expression(std::move(w.cron_expression), "workflow " + w.id);
    w.default_context_strategy = normalize_context_strategy(w.default_context_strategy);
    w.default_execution_mode = normalize_execution_mode(w.default_execution_mode);
    w.default_permission_profile = normalize_permission_profile(w.default_permission_profile);
    for (std::size_t i = 0; i < w.nodes.size(); ++i) normalize_stored_node(w.nodes[i], i, jobs);
    bool entry_found = false;
    for (const auto& node : w.nodes) entry_found = entry_found || node.id == w.entry_node_id;
    // An entry that names no node moves to the first one; a workflow without nodes keeps its entry
    // id.
    if (!w.nodes.empty() && !entry_found) w.entry_node_id = w.nodes.front().id;
  }
}

}  // namespace quarrow::automation
