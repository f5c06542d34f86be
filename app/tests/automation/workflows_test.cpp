// Automation workflows: the stored records with their aliases, the validation
// in its order of sentences, default layouts, the builders and the repair of
// loaded workflows.

#include <regex>

#include <gtest/gtest.h>

#include "automation/workflow_builders.hpp"
#include "records/read_back_cases.hpp"

namespace {

namespace qa = quarrow::automation;
namespace qr = quarrow::records;
using quarrow::test::Case;
using quarrow::test::Form;
using quarrow::test::read_back;
using quarrow::test::run_cases;

// Tests workflow records on their way in: reading JSON, validating drafts, building stored
// workflows and repairing loaded ones. The reading cases are table rows run through these reader
// pointers, and the draft helpers build a small valid draft that each row then spoils or varies.
// Drafts with faults are refused with one sentence, and the builders pass that sentence on. Loaded
// workflows are repaired in place instead, so the same odd value can be an error in one test and a
// kept or replaced value in another.
constexpr auto read_node = &read_back<qa::AutomationWorkflowNode>;
constexpr auto read_edge = &read_back<qa::AutomationWorkflowEdge>;
constexpr auto read_workflow = &read_back<qa::AutomationWorkflow>;

TEST(AutomationWorkflowRead, NodesEdgesAndWorkflows) {
  // An expected text that starts with "= " is the record written back as JSON; without it the text
  // is the error. This one shows the defaults a node gets when only id and label are given, and an
  // unknown key such as successNodeId changes nothing.
  const std::string build =
      R"(= {"id":"node-a","label":"Build","goal":"","expectedOutcome":"","executionMode":"inherit",)"
      R"("permissionProfile":"inherit","reuseSession":true,"layout":null,"jobId":null})";
  const std::string minimal =
      R"(= {"id":"wf-1","workspaceId":"w","projectRoot":"/p","projectName":"P","name":"N","description":null,)"
      R"("cronExpression":null,"lastTriggeredAt":null,"emailNotificationEnabled":false,"enabled":true,)"
      R"("entryNodeId":"a","defaultContextStrategy":"resume-per-cli","defaultExecutionMode":"auto",)"
      R"("defaultPermissionProfile":"standard","nodes":[],"edges":[],"createdAt":"c","updatedAt":"u"})";
  // Only the keys that must be present. Everything else in `minimal` is a default, for example
  // enabled true and emailNotificationEnabled false.
  const std::string required =
      R"("id":"wf-1","workspaceId":"w","projectRoot":"/p","projectName":"P","name":"N","entryNodeId":"a",)"
      R"("nodes":[],"createdAt":"c","updatedAt":"u")";
  std::vector<Case> cases;
  // Each case is read from text and from a parsed value, since the errors can differ: a third
  // layout element is "trailing characters" in text but a wrong length in a value.
  for (Form form : {Form::Text, Form::Value}) {
    // For arrays the reported length is the position of the first required field that is absent,
    // not the number of elements. The workflow row has five elements, but positions 5 to 9
    // (description to enabled) have defaults, so entryNodeId at position 10 is the first to fail.
    cases.insert(
        cases.end(),
        {
            {read_node, form, R"({"id":"node-a","label":"Build","successNodeId":"x"})", build},
            {read_node, form, R"(["node-a","Build"])", build},
            {read_node, form, R"(["node-a"])",
             "invalid length 1, expected struct AutomationWorkflowNode with 9 elements"},
            {read_node, form, R"({"id":"node-a"})", "missing field `label`"},
            {read_node, form,
             R"({"id":"a","label":"B","executionModeOverride":"codex","permissionProfileOverride":"read-only",)"
             R"("reuseSession":false,"layout":{"x":1,"y":2},"jobId":"j"})",
             R"(= {"id":"a","label":"B","goal":"","expectedOutcome":"","executionMode":"codex",)"
             R"("permissionProfile":"read-only","reuseSession":false,"layout":{"x":1.0,"y":2.0},"jobId":"j"})"},
            {read_node, form,
             R"({"id":"a","label":"B","permissionProfile":"x","permissionProfileOverride":"y"})",
             "duplicate field `permissionProfile`"},
            {read_node, form, R"({"id":"a","label":"B","layout":{"x":10}})", "missing field `y`"},
            {read_node, form, R"({"id":"a","label":"B","layout":[10,20.5,1]})",
             form == Form::Text ? "trailing characters"
                                : "invalid length 3, expected fewer elements in array"},
            {read_node, form, R"({"id":"a","label":null})", "invalid type: null, expected a string"},
            {read_edge, form, R"(["a","SUCCESS","b"])",
             R"(= {"fromNodeId":"a","on":"SUCCESS","toNodeId":"b"})"},
            {read_edge, form, R"({"fromNodeId":"a","toNodeId":"b"})", "missing field `on`"},
            {read_workflow, form, "{" + required + "}", minimal},
            {read_workflow, form, "{" + required + R"(,"description":null,"later":[1])" + "}", minimal},
            {read_workflow, form, "{" + required + R"(,"enabled":null)" + "}",
             "invalid type: null, expected a boolean"},
            {read_workflow, form,
             R"({"id":"wf-1","workspaceId":"w","projectRoot":"/p","projectName":"P","name":"N",)"
             R"("nodes":[],"createdAt":"c","updatedAt":"u"})",
             "missing field `entryNodeId`"},
            {read_workflow, form, R"(["wf-1","w","/p","P","N"])",
             "invalid length 10, expected struct AutomationWorkflow with 18 elements"},
        });
  }
  // Over text a key and its alias are one field, however they are spelled.
  cases.push_back({read_node, Form::Text,
                   R"({"id":"a","label":"B","executionMode":"x","executionModeOverride":"x"})",
                   "duplicate field `executionMode`"});
  // A repeated key is refused; the later value does not silently win.
  cases.push_back({read_node, Form::Text, R"({"id":"a","id":"b","label":"B"})", "duplicate field `id`"});
  run_cases(cases);
}

// Goal and outcome default to non-blank text because validation refuses blank ones. A missing id
// is allowed and makes validation generate one.
qa::AutomationWorkflowNodeDraft node_draft(std::optional<std::string> id, std::string goal = "g",
                                           std::string outcome = "o") {
  qa::AutomationWorkflowNodeDraft d;
  d.id = std::move(id);
  d.goal = std::move(goal);
  d.expected_outcome = std::move(outcome);
  return d;
}

// Leaves the entry node unset, which validation fills with the first node, so rows that are not
// about the entry need not name one.
qa::AutomationWorkflowDraft sample_workflow_draft(std::vector<qa::AutomationWorkflowNodeDraft> nodes,
                                                  std::vector<qa::AutomationWorkflowEdgeDraft> edges = {}) {
  qa::AutomationWorkflowDraft d;
  d.workspace_id = "w";
  d.project_root = "/p";
  d.project_name = "P";
  d.name = "N";
  d.nodes = std::move(nodes);
  d.edges = std::move(edges);
  return d;
}

// Gives the error sentence, or an empty string for an accepted draft, so a row with an empty
// sentence expects success.
std::string failure(qa::AutomationWorkflowDraft d) {
  auto v = qa::validate_workflow_draft(std::move(d));
  return v.ok() ? "" : v.error();
}

TEST(WorkflowValidation, SentencesInTheirOrder) {
  using E = qa::AutomationWorkflowEdgeDraft;
  const auto ab = std::vector{node_draft("a"), node_draft("b")};
  // Four nodes allow a fork that joins again. In a-b, a-c, b-d, c-d the node d is reached twice
  // without a loop, so a search that took every node seen before for a loop would refuse a valid
  // draft.
  const auto abcd = std::vector{node_draft("a"), node_draft("b"), node_draft("c"), node_draft("d")};
  // Wrong in two ways, with no nodes and a bad cron expression. The node sentence must win, which
  // puts the cron check later.
  auto bad_cron = sample_workflow_draft({});
  bad_cron.cron_expression = "bad";
  auto entry = [&](std::optional<std::string> id) {
    auto d = sample_workflow_draft(ab);
    d.entry_node_id = std::move(id);
    return d;
  };
  // Valid but for its cron expression, so the cron sentence gets its turn.
  auto cron_only = sample_workflow_draft(ab, {{"a", "success", "b"}});
  cron_only.cron_expression = "bad";
  struct Row {
    qa::AutomationWorkflowDraft draft;
    std::string sentence;
  };
  // Several rows carry two faults to fix which is reported first. " a " and "a" collide once
  // trimmed, and that comes before the second node's blank goal. In the next row the first node
  // lacks an outcome and the second a goal, yet the goal sentence wins, so goals are checked
  // across the nodes before outcomes. Among edges, the bad result of the first is reported before
  // the unknown target of the second.
  const Row rows[] = {
      {bad_cron, "At least one workflow node is required."},
      {sample_workflow_draft({node_draft(" a "), node_draft("a", "")}), "Workflow node ids must be unique."},
      {sample_workflow_draft({node_draft("a", "g", " "), node_draft("b", "\t")}),
       "Each workflow node must define a task goal."},
      {sample_workflow_draft({node_draft("a", "g", " ")}),
       "Each workflow node must define an expected outcome."},
      {entry("c"), "Workflow entry node is invalid."},
      {entry(" b "), ""},
      {entry("  "), ""},
      {sample_workflow_draft(ab, {E{" ", "success", "b"}}),
       "Workflow edges must reference both source and target nodes."},
      {sample_workflow_draft(ab, {E{"a", "success", "x"}}), "Workflow edges must reference existing nodes."},
      {sample_workflow_draft(ab, {E{"a", "done", "b"}, E{"a", "fail", "x"}}),
       "Workflow edges only support `success` or `fail`."},
      {sample_workflow_draft(abcd, {E{"a", "success", "b"}, E{"a", "fail", "c"}}), ""},
      {sample_workflow_draft(abcd, {E{"a", "success", "b"}, E{"a", " Success ", "c"}}),
       "Each workflow node can only have one edge per result."},
      {sample_workflow_draft(ab, {E{"a", "success", "b"}, E{"b", " FAIL ", "a"}}),
       "Workflow loops are not supported in this version."},
      {sample_workflow_draft(ab, {E{"a", "success", "a"}}),
       "Workflow loops are not supported in this version."},
      {sample_workflow_draft(abcd, {E{"a", "success", "b"}, E{"a", "fail", "c"}, E{"b", "success", "d"},
                                    E{"c", "success", "d"}}),
       ""},
      // A loop the entry node cannot reach is never run.
      {sample_workflow_draft(abcd, {E{"b", "success", "c"}, E{"c", "success", "b"}}), ""},
      {cron_only, "Invalid cron expression: Invalid expression: Invalid cron expression."},
  };
  for (const Row& row : rows) EXPECT_EQ(failure(row.draft), row.sentence) << row.sentence;

  // The rows above see only errors; from here on the cleaned values are checked. The entry id is
  // stored trimmed, and without one the first node is taken.
  auto trimmed = qa::validate_workflow_draft(entry(" b "));
  ASSERT_TRUE(trimmed.ok());
  EXPECT_EQ(trimmed->entry_node_id, "b");
  EXPECT_EQ(qa::validate_workflow_draft(entry(std::nullopt))->entry_node_id, "a");
  auto success = qa::validate_workflow_draft(sample_workflow_draft(ab, {E{" a ", " Success ", "b "}}));
  ASSERT_TRUE(success.ok());
  // The result word is stored trimmed and in lower case, so " Success " becomes "success".
  EXPECT_EQ(qr::to_json_compact(success->edges), R"([{"fromNodeId":"a","on":"success","toNodeId":"b"}])");
}

TEST(WorkflowValidation, NodesGetIdsLabelsAndLayoutsByPosition) {
  std::vector<qa::AutomationWorkflowNodeDraft> nodes;
  for (int i = 0; i < 5; ++i) nodes.push_back(node_draft(std::nullopt, " goal " + std::to_string(i) + " "));
  // Node 1 brings its own layout, which must be kept without shifting the places of the nodes
  // after it.
  nodes[1].layout = qa::AutomationWorkflowNodeLayout{10, 20.5};
  nodes[3].label = "  Deploy ";
  // Node 3 mixes values to clean with values to drop: " Claude " is trimmed and lowercased, the
  // unknown profile "root" falls back to "inherit", and the blank job id becomes unset.
  nodes[3].execution_mode = " Claude ";
  nodes[3].permission_profile = "root";
  nodes[3].job_id = " ";
  nodes[3].reuse_session = false;
  auto v = qa::validate_workflow_draft(sample_workflow_draft(nodes));
  ASSERT_TRUE(v.ok()) << v.error();
  // Default places fill rows of three: x is 160 + 320 * (i % 3) and y is 140 + 220 * (i / 3), with
  // whole division. Node 2 lands at 800, 140, and node 3 opens the second row at 160, 360.
  const std::pair<double, double> places[] = {{160, 140}, {10, 20.5}, {800, 140}, {160, 360}, {480, 360}};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_TRUE(std::regex_match(v->nodes[i].id, std::regex("wf-node-[0-9a-f-]{36}"))) << v->nodes[i].id;
    EXPECT_EQ(v->nodes[i].layout->x, places[i].first) << i;
    EXPECT_EQ(v->nodes[i].layout->y, places[i].second) << i;
  }
  EXPECT_NE(v->nodes[0].id, v->nodes[2].id);
  // The entry is a generated id here, so ids must be assigned before the default entry is chosen.
  EXPECT_EQ(v->entry_node_id, v->nodes[0].id);
  // A node without a label takes its goal, already trimmed.
  EXPECT_EQ(v->nodes[0].label, "goal 0");
  EXPECT_EQ(v->nodes[0].goal, "goal 0");
  EXPECT_EQ(v->nodes[3].label, "Deploy");
  EXPECT_EQ(v->nodes[3].execution_mode, "claude");
  EXPECT_EQ(v->nodes[3].permission_profile, "inherit");
  EXPECT_FALSE(v->nodes[3].job_id.has_value());
  EXPECT_FALSE(v->nodes[3].reuse_session);
  EXPECT_EQ(v->name, "N");
  // A blank name is replaced, not refused, and the empty workspace id does not make the draft fail
  // either.
  EXPECT_EQ(qa::validate_workflow_draft([] {
              auto d = sample_workflow_draft({node_draft("a")});
              d.name = " ";
              d.workspace_id = "";
              d.default_context_strategy = "Session-Pool";
              return d;
            }())
                ->name,
            "工作流");
}

TEST(WorkflowValidation, LongChainNeedsNoDeepStack) {
  // Deep enough that a loop search with one call frame per node would risk overflowing the stack.
  constexpr int kNodes = 100000;
  std::vector<qa::AutomationWorkflowNodeDraft> nodes;
  std::vector<qa::AutomationWorkflowEdgeDraft> edges;
  nodes.reserve(kNodes);
  for (int i = 0; i < kNodes; ++i) {
    nodes.push_back(node_draft("n" + std::to_string(i)));
    if (i > 0) edges.push_back({"n" + std::to_string(i - 1), "success", "n" + std::to_string(i)});
  }
  auto chain = sample_workflow_draft(nodes, edges);
  EXPECT_EQ(failure(chain), "");
  // Closes the chain from its last node to the first. The loop shows only after the whole chain
  // has been walked, so a search that gave up at some depth would miss it.
  chain.edges.push_back({"n" + std::to_string(kNodes - 1), "success", "n0"});
  EXPECT_EQ(failure(chain), "Workflow loops are not supported in this version.");
}

TEST(WorkflowBuilders, CreateAndUpdate) {
  auto made = qa::create_workflow_from_draft(sample_workflow_draft({node_draft("a")}));
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_TRUE(std::regex_match(made->id, std::regex("wf-[0-9a-f-]{36}"))) << made->id;
  // Both stamps must come from one reading of the clock; two readings could differ.
  EXPECT_EQ(made->created_at, made->updated_at);
  EXPECT_TRUE(std::regex_match(made->created_at, std::regex(R"(.*\+00:00)")));
  EXPECT_FALSE(made->last_triggered_at.has_value());
  EXPECT_EQ(qa::create_workflow_from_draft(sample_workflow_draft({})).error(),
            "At least one workflow node is required.");

  // Fixed old stamps make a kept value distinguishable from one taken anew during the update.
  qa::AutomationWorkflow stored = *made;
  stored.created_at = "2026-01-01T00:00:00+00:00";
  stored.last_triggered_at = "2026-01-02T00:00:00+00:00";
  struct Row {
    std::optional<std::string> stored_cron, draft_cron;
    bool keeps;
  };
  // The last trigger time survives only while the schedule stays the same. " @hourly " equals
  // "@hourly" after trimming and keeps it, while a changed or removed expression clears it. Having
  // no schedule before or after counts as unchanged.
  const Row rows[] = {{"@hourly", " @hourly ", true},
                      {"@hourly", "@daily", false},
                      {"@hourly", std::nullopt, false},
                      {std::nullopt, std::nullopt, true}};
  for (const Row& row : rows) {
    stored.cron_expression = row.stored_cron;
    auto d = sample_workflow_draft({node_draft("a")});
    d.name = "renamed";
    d.cron_expression = row.draft_cron;
    auto updated = qa::update_workflow_from_draft(stored, d);
    ASSERT_TRUE(updated.ok()) << updated.error();
    EXPECT_EQ(updated->id, stored.id);
    EXPECT_EQ(updated->created_at, stored.created_at);
    EXPECT_EQ(updated->name, "renamed");
    EXPECT_EQ(updated->last_triggered_at.has_value(), row.keeps) << row.draft_cron.value_or("(none)");
  }
}

TEST(WorkflowNormalize, RepairsLoadedWorkflowsWithTheirJobs) {
  // Each node tests one repair: n0 is blank and linked to a job, n1 has an edited goal, n2 links
  // to a job that does not exist, and n3 has its own layout. The second workflow has no nodes.
  auto read = qr::read_json_text<std::vector<qa::AutomationWorkflow>>(
      R"([{"id":"wf-1","workspaceId":" ","projectRoot":"/p","projectName":" ","name":" ","entryNodeId":"gone",)"
      R"("cronExpression":"not cron","defaultContextStrategy":"KERNEL-only","defaultExecutionMode":"x",)"
      R"("nodes":[{"id":"n0","label":" ","jobId":"job-1"},)"
      R"({"id":"n1","label":"L","goal":" edited ","jobId":"job-1","permissionProfile":" "},)"
      R"({"id":"n2","label":"L","goal":"g","expectedOutcome":"o","jobId":"nobody","executionMode":"Codex"},)"
      R"({"id":"n3","label":"","layout":{"x":1,"y":2}}],)"
      R"("edges":[{"fromNodeId":"n0","on":"SUCCESS","toNodeId":"n1"}],"createdAt":"c","updatedAt":"u"},)"
      R"({"id":"wf-2","workspaceId":"w","projectRoot":"/p","projectName":"P","name":"N","entryNodeId":"e",)"
      R"("nodes":[],"createdAt":"c","updatedAt":"u"}])");
  ASSERT_TRUE(read.ok()) << read.error();
  qa::AutomationJob job;
  job.id = "job-1";
  job.goal = "Job goal";
  job.expected_outcome = "Job outcome";
  job.default_execution_mode = "Claude";
  job.permission_profile = "read-only";

  // Normalizing edits in place, so each pass gets its own copy. Without the job list the link of
  // n0 finds nothing, its goal stays blank and the label ends at the generic text.
  auto without_jobs = *read;
  // The unparsable cron expression is reported on stderr; capturing it keeps this pass out of the
  // test output.
  testing::internal::CaptureStderr();
  qa::normalize_automation_workflows(without_jobs, {});
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(without_jobs[0].nodes[0].label, "Untitled goal");
  EXPECT_EQ(without_jobs[0].nodes[0].execution_mode, "inherit");

  auto workflows = *read;
  testing::internal::CaptureStderr();
  qa::normalize_automation_workflows(workflows, {job});
  std::string err = testing::internal::GetCapturedStderr();
  const auto& w = workflows[0];
  EXPECT_EQ(w.name, "工作流");
  EXPECT_EQ(w.project_name, "Workspace");
  // Unlike the two names above, a blank workspace id is left as it was loaded.
  EXPECT_EQ(w.workspace_id, " ");
  // A cron expression that does not parse is kept and reported, neither cleared nor a reason to
  // drop the workflow.
  EXPECT_EQ(w.cron_expression, "not cron");
  EXPECT_NE(err.find("Automation workflow wf-1 keeps a cron expression that no longer parses"),
            std::string::npos);
  EXPECT_EQ(w.default_context_strategy, "kernel-only");
  // The unknown mode "x" falls back to "auto", whereas the strategy above was a known word that
  // only needed lower case.
  EXPECT_EQ(w.default_execution_mode, "auto");
  // "gone" names no node, so the first node becomes the entry.
  EXPECT_EQ(w.entry_node_id, "n0");
  // Edges stay as loaded, although validating a draft would lowercase this word. Code that reads
  // edges of loaded workflows may therefore meet either case.
  EXPECT_EQ(w.edges[0].on, "SUCCESS");
  // The linked node takes the job's goal, outcome and with them its modes.
  EXPECT_EQ(w.nodes[0].goal, "Job goal");
  // The label comes from the job's goal, so the job must be applied before blank labels are
  // filled. In the other order this would be "Untitled goal".
  EXPECT_EQ(w.nodes[0].label, "Job goal");
  EXPECT_EQ(w.nodes[0].expected_outcome, "Job outcome");
  EXPECT_EQ(w.nodes[0].execution_mode, "claude");
  EXPECT_EQ(w.nodes[0].permission_profile, "read-only");
  // An edited goal keeps "inherit"; the untouched outcome still takes the profile.
  EXPECT_EQ(w.nodes[1].goal, "edited");
  EXPECT_EQ(w.nodes[1].execution_mode, "inherit");
  EXPECT_EQ(w.nodes[1].permission_profile, "read-only");
  EXPECT_EQ(w.nodes[2].execution_mode, "codex");
  // A link to an unknown job is kept, not cleared.
  EXPECT_EQ(w.nodes[2].job_id, "nobody");
  // The third node has no layout of its own and gets the place for its position: 160 + 320 * 2 =
  // 800.
  EXPECT_EQ(w.nodes[2].layout->x, 800);
  EXPECT_EQ(w.nodes[3].layout->x, 1);
  EXPECT_EQ(w.nodes[3].label, "Untitled goal");
  // With no nodes there is no first node to fall back on, so the entry id stays even though it
  // matches nothing.
  EXPECT_EQ(workflows[1].entry_node_id, "e");
}

}  // namespace
