/*
 * Models a workflow as nodes joined by edges, in a stored form and in a looser draft form, and
 * maps both to JSON. The settings are the common base: the definition adds the graph and the
 * stored workflow adds identity and times, while the draft adds its own node and edge types. The
 * `field_lists` templates name each shared group of keys once, and the Record specialisations join
 * those groups for the type at hand. A key renamed in a template therefore changes for both forms
 * together.
 */
#pragma once
// Automation workflows: the stored workflow (automation-workflows.json, newest
// first) with its nodes, their canvas layouts and the edges taken on a node's
// "success" or "fail", and the drafts the page sends to create or edit one.
// The record kit reads (checking only the JSON form) and writes them;
// workflow_builders.hpp validates and normalises.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/internal/vocabularies.hpp"
#include "platform/expected.hpp"
#include "records/record_kit.hpp"

namespace quarrow::automation {

// The coordinates are compared exactly as doubles, so the smallest move of a node makes two
// workflows unequal.
struct AutomationWorkflowNodeLayout {
  double x = 0;
  double y = 0;

  bool operator==(const AutomationWorkflowNodeLayout&) const = default;
};

// Edges and the workflow's `entry_node_id` refer to a node by `id`, so changing an id means
// changing those references with it.
struct AutomationWorkflowNode {
  std::string id;
  std::string label;
  std::string goal;
  std::string expected_outcome;
  // The node-level vocabulary has "inherit" where the workflow level has "auto"; the node
  // normaliser turns "auto" into "inherit" as well.
  std::string execution_mode = "inherit";      // also read as "executionModeOverride"
  std::string permission_profile = "inherit";  // also read as "permissionProfileOverride"
  bool reuse_session = true;
  std::optional<AutomationWorkflowNodeLayout> layout;
  std::optional<std::string> job_id;

  bool operator==(const AutomationWorkflowNode&) const = default;
};

// Joins two nodes by id, with `on` holding the outcome that selects it. For example, {a, success,
// b} and {a, fail, c} lead from a to b or to c. The type itself checks neither the ids nor the
// word.
struct AutomationWorkflowEdge {
  std::string from_node_id;
  std::string on;
  std::string to_node_id;

  bool operator==(const AutomationWorkflowEdge&) const = default;
};

// What a workflow and its draft share, apart from the graph.
struct AutomationWorkflowSettings {
  std::string workspace_id;
  std::string project_root;
  std::string project_name;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> cron_expression;
  bool email_notification_enabled = false;
  bool enabled = true;
  // These three initialisers serve objects built in code, while records being read take their
  // defaults from `workflow_graph`. Both places must name the same words.
  std::string default_context_strategy = "resume-per-cli";
  std::string default_execution_mode = "auto";
  std::string default_permission_profile = "standard";

  bool operator==(const AutomationWorkflowSettings&) const = default;
};

// The settings with the graph as stored: what a validated draft holds.
struct AutomationWorkflowDefinition : AutomationWorkflowSettings {
  // Has to be the id of one of `nodes`; the type does not enforce it.
  std::string entry_node_id;
  std::vector<AutomationWorkflowNode> nodes;
  std::vector<AutomationWorkflowEdge> edges;

  // Comparing two stored workflows through this type covers settings and graph but leaves out id
  // and times, so it answers whether their content is the same.
  bool operator==(const AutomationWorkflowDefinition&) const = default;
};

// A stored workflow: its definition with identity and times (written in the
// stored order, see its record below).
struct AutomationWorkflow : AutomationWorkflowDefinition {
  std::string id;
  // Unset when no trigger has been recorded.
  std::optional<std::string> last_triggered_at;
  std::string created_at;
  std::string updated_at;

  bool operator==(const AutomationWorkflow&) const = default;
};

// The node's keys, none required; validation fills in id, label and layout.
struct AutomationWorkflowNodeDraft {
  // Optional, so that a key the page left out can be told from an empty string it sent.
  std::optional<std::string> id;
  std::optional<std::string> label;
  std::string goal;
  std::string expected_outcome;
  std::string execution_mode = "inherit";
  std::string permission_profile = "inherit";
  bool reuse_session = true;
  std::optional<AutomationWorkflowNodeLayout> layout;
  std::optional<std::string> job_id;
};

// Has the members of the stored edge but is a type of its own, because a Record specialisation,
// and with it the record name, belongs to one type.
struct AutomationWorkflowEdgeDraft {
  std::string from_node_id;
  std::string on;
  std::string to_node_id;
};

// Has no members for id or times, so a draft cannot set those of the stored workflow.
struct AutomationWorkflowDraft : AutomationWorkflowSettings {
  std::optional<std::string> entry_node_id;
  std::vector<AutomationWorkflowNodeDraft> nodes;
  std::vector<AutomationWorkflowEdgeDraft> edges;
};

}  // namespace quarrow::automation

namespace quarrow::automation::field_lists {

// The keys a stored record shares with its draft. `Required` is
// records::NoDefault for the stored record and use_default for the draft.
template <class N, class Required>
constexpr auto workflow_node(Required id_and_label) {
  using namespace quarrow::records;
  // Only id and label depend on the argument; the other defaults are the same for stored nodes and
  // drafts. `also_as` accepts a second key, so {"executionModeOverride": "codex"} fills
  // `execution_mode`. `reuseSession` needs its own default function because a plain bool default
  // would be false.
  return FieldList{
      field("id", &N::id, id_and_label),
      field("label", &N::label, id_and_label),
      field("goal", &N::goal, use_default),
      field("expectedOutcome", &N::expected_outcome, use_default),
      field("executionMode", &N::execution_mode, &default_node_mode_inherit).also_as("executionModeOverride"),
      field("permissionProfile", &N::permission_profile, &default_node_mode_inherit)
          .also_as("permissionProfileOverride"),
      field("reuseSession", &N::reuse_session, [] { return true; }),
      field("layout", &N::layout, use_default),
      field("jobId", &N::job_id, use_default)};
}

template <class E>
constexpr auto workflow_edge() {
  using records::concat_fields;
  using records::field;
  using records::FieldList;
  // None of the three keys has a default: an edge that lacks one fails to read, in a draft as in a
  // stored workflow.
  return FieldList{field("fromNodeId", &E::from_node_id), field("on", &E::on),
                   field("toNodeId", &E::to_node_id)};
}

// From `workspaceId` to `cronExpression`.
template <class W>
constexpr auto workflow_head() {
  using namespace quarrow::records;
  // The first four keys are required even of a draft, so the page has to send them; description
  // and cron expression may be missing.
  return FieldList{field("workspaceId", &W::workspace_id),
                   field("projectRoot", &W::project_root),
                   field("projectName", &W::project_name),
                   field("name", &W::name),
                   field("description", &W::description, use_default),
                   field("cronExpression", &W::cron_expression, use_default)};
}

template <class W>
constexpr auto workflow_switches() {
  using namespace quarrow::records;
  // A missing mail switch reads as false through `use_default`, but a missing "enabled" must read
  // as true, hence the function. This matches the member initialisers.
  return FieldList{field("emailNotificationEnabled", &W::email_notification_enabled, use_default),
                   field("enabled", &W::enabled, [] { return true; })};
}

// From `defaultContextStrategy` to `edges`.
template <class W>
constexpr auto workflow_graph() {
  using namespace quarrow::records;
  // `nodes` is required, while `edges` may be missing and then reads as an empty list, which is
  // enough for a workflow of one node. The element types come from W, so the same line reads full
  // nodes for a stored workflow and node drafts for a draft.
  return FieldList{
      field("defaultContextStrategy", &W::default_context_strategy, &default_context_strategy_resume_per_cli),
      field("defaultExecutionMode", &W::default_execution_mode, &default_execution_mode_auto),
      field("defaultPermissionProfile", &W::default_permission_profile, &default_permission_profile_standard),
      field("nodes", &W::nodes), field("edges", &W::edges, use_default)};
}

}  // namespace quarrow::automation::field_lists

template <>
struct quarrow::records::Record<quarrow::automation::AutomationWorkflowNodeLayout> {
  static constexpr std::string_view name = "AutomationWorkflowNodeLayout";
  static constexpr auto fields() {
    using L = quarrow::automation::AutomationWorkflowNodeLayout;
    // A node may leave out its layout, but a layout that is present needs both coordinates.
    return FieldList{field("x", &L::x), field("y", &L::y)};
  }
};

template <>
struct quarrow::records::Record<quarrow::automation::AutomationWorkflowNode> {
  static constexpr std::string_view name = "AutomationWorkflowNode";
  static constexpr auto fields() {
    // With `NoDefault` a stored node without id or label fails to read, since nothing fills them
    // in at this stage.
    return quarrow::automation::field_lists::workflow_node<quarrow::automation::AutomationWorkflowNode>(
        NoDefault{});
  }
};

template <>
struct quarrow::records::Record<quarrow::automation::AutomationWorkflowNodeDraft> {
  static constexpr std::string_view name = "AutomationWorkflowNodeDraft";
  static constexpr auto fields() {
    return quarrow::automation::field_lists::workflow_node<quarrow::automation::AutomationWorkflowNodeDraft>(
        use_default);
  }
};

template <>
struct quarrow::records::Record<quarrow::automation::AutomationWorkflowEdge> {
  static constexpr std::string_view name = "AutomationWorkflowEdge";
  static constexpr auto fields() {
    return quarrow::automation::field_lists::workflow_edge<quarrow::automation::AutomationWorkflowEdge>();
  }
};

template <>
struct quarrow::records::Record<quarrow::automation::AutomationWorkflowEdgeDraft> {
  static constexpr std::string_view name = "AutomationWorkflowEdgeDraft";
  static constexpr auto fields() {
    return quarrow::automation::field_lists::workflow_edge<
        quarrow::automation::AutomationWorkflowEdgeDraft>();
  }
};

template <>
struct quarrow::records::Record<quarrow::automation::AutomationWorkflow> {
  static constexpr std::string_view name = "AutomationWorkflow";
  static constexpr auto fields() {
    namespace lists = quarrow::automation::field_lists;
    using W = quarrow::automation::AutomationWorkflow;
    // The order of this list is the order in which the keys are written. "lastTriggeredAt" sits
    // between "cronExpression" and "emailNotificationEnabled", and "entryNodeId" between "enabled"
    // and "defaultContextStrategy", which is why the shared keys are split into three groups.
    return concat_fields(FieldList{field("id", &W::id)}, lists::workflow_head<W>(),
                         FieldList{field("lastTriggeredAt", &W::last_triggered_at, use_default)},
                         lists::workflow_switches<W>(), FieldList{field("entryNodeId", &W::entry_node_id)},
                         lists::workflow_graph<W>(),
                         FieldList{field("createdAt", &W::created_at), field("updatedAt", &W::updated_at)});
  }
};

template <>
struct quarrow::records::Record<quarrow::automation::AutomationWorkflowDraft> {
  static constexpr std::string_view name = "AutomationWorkflowDraft";
  static constexpr auto fields() {
    namespace lists = quarrow::automation::field_lists;
    using D = quarrow::automation::AutomationWorkflowDraft;
    // Joins the same three groups, but "entryNodeId" may be missing here, which leaves the
    // optional unset for validation to deal with.
    return concat_fields(lists::workflow_head<D>(), lists::workflow_switches<D>(),
                         FieldList{field("entryNodeId", &D::entry_node_id, use_default)},
                         lists::workflow_graph<D>());
  }
};
