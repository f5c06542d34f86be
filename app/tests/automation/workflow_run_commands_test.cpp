// The workflow-run commands as the page calls them, through quarrow-invoke
// --session: a workflow of two nodes started by hand runs on its worker with
// the real Claude CLI against the fake model, and the other commands answer
// on the finished run.

#include <gtest/gtest.h>

#include "peers/invoke_session.hpp"
#include "peers/offline_invoke.hpp"
#include "peers/peer_support.hpp"
#include "support/programs.hpp"
#include "support/wait.hpp"

namespace {

using namespace quarrow_test::peers;
using namespace std::chrono_literals;

// Drives a two-node workflow from creation to deletion through one invoke session. The two helpers
// build the JSON for each side: what the fake model answers when a node is judged, and what the
// page sends for a node. The test creates the workflow, starts a run and polls its detail until
// the run ends. The order matters, because the list, resume and cancel checks need a finished run
// and the deletion takes that run away.
Json passing_node_verdict(const std::string& label) {
  const Json verdict{{"decision", "pass"},
                     {"reason", "The step is done."},
                     {"feedback", nullptr},
                     {"evidenceSummary", "Read the reply."},
                     {"missingChecks", Json::array()},
                     {"verificationSteps", Json::array()},
                     {"madeProgress", true},
                     {"expectedOutcomeMet", true}};
  // The pattern holds a backslash and an n, not a line break, because it is matched against the
  // raw JSON body, where line breaks are escaped. The verdict is dumped to a string since the
  // reply carries it as model text.
  return {{"match", {{"body_contains", "Goal title: " + label + "\\nGoal:"}}},
          {"reply", {{"text", verdict.dump()}}}};
}

// Both modes say "inherit", so the node runs with the draft's defaultExecutionMode, "claude" in
// this test.
Json node_draft_json(const std::string& id) {
  return {{"id", id},
          {"label", "Node " + id},
          {"goal", "Do step " + id + "."},
          {"expectedOutcome", "Step " + id + " is done."},
          {"executionMode", "inherit"},
          {"permissionProfile", "inherit"}};
}

TEST(WorkflowRunCommands, AHandStartedChainCompletesAndTheCommandsAnswerOnIt) {
  REQUIRE_CLI(Cli::claude);
  // Requests that match neither verdict rule get the plain "Step done." text, which serves as the
  // nodes' own work.
  START_FAKE(fake, (Json{{"anthropic_default", {{"text", "Step done."}}},
                         {"rules", {passing_node_verdict("Node A"), passing_node_verdict("Node B")}}}));
  OfflineHome home(fake);
  quarrow_test::QuarrowInvoke invoke;
  use_offline_home(invoke, home);
  InvokeSession session(invoke.env(), home.workspace());

  const Json draft = {{"workspaceId", "w"},
                      {"projectRoot", home.workspace()},
                      {"projectName", "Demo"},
                      {"name", "Chain"},
                      {"defaultExecutionMode", "claude"},
                      {"entryNodeId", "A"},
                      {"nodes", {node_draft_json("A"), node_draft_json("B")}},
                      {"edges", {{{"fromNodeId", "A"}, {"on", "success"}, {"toNodeId", "B"}}}}};
  const Json workflow = session.call("create_automation_workflow", {{"workflow", draft}});
  ASSERT_TRUE(workflow.contains("result")) << workflow.dump() << session.errors();
  const std::string workflow_id = workflow["result"]["id"];

  // The refused start must leave no run behind: the list further down expects exactly one.
  const Json late = session.call(
      "create_automation_workflow_run",
      {{"request", {{"workflowId", workflow_id}, {"scheduledStartAt", "2001-01-01T00:00:00Z"}}}});
  EXPECT_EQ(late.value("error", ""), "Scheduled start time must be in the future.");
  const Json created =
      session.call("create_automation_workflow_run", {{"request", {{"workflowId", workflow_id}}}});
  ASSERT_TRUE(created.contains("result")) << created.dump();
  const std::string id = created["result"]["id"];
  // A run without a start time is also answered as "scheduled"; the caller learns of progress by
  // polling.
  EXPECT_EQ(created["result"]["status"], "scheduled");
  EXPECT_EQ(created["result"]["triggerSource"], "manual");

  Json detail;
  // "failed" ends the wait too, so a broken run is reported at once by the status check below
  // instead of after 240 seconds. The last answer stays in detail for the checks that follow.
  ASSERT_TRUE(quarrow_test::wait_until(
      [&] {
        detail = session.call("get_automation_workflow_run_detail", {{"workflowRunId", id}});
        const std::string status = detail["result"]["run"].value("status", "");
        return status == "completed" || status == "failed";
      },
      240s))
      << detail.dump() << session.errors();
  const Json run = detail["result"]["run"];
  EXPECT_EQ(run["status"], "completed") << run.dump();
  ASSERT_EQ(run["nodeRuns"].size(), 2u);
  for (const auto& node_run : run["nodeRuns"]) {
    EXPECT_EQ(node_run["status"], "completed");
    EXPECT_EQ(node_run["branchResult"], "success");
  }
  EXPECT_EQ(detail["result"]["workflow"]["id"], workflow_id);
  ASSERT_EQ(detail["result"]["childRuns"].size(), 2u);
  // The child runs carry "workflow" as their source, while the run that owns them keeps "manual".
  for (const auto& child : detail["result"]["childRuns"]) EXPECT_EQ(child["triggerSource"], "workflow");
  // Messages are told apart by the prefix of their id. The totals are exact, so a lost or doubled
  // message fails the test.
  std::size_t logs = 0, goals = 0;
  for (const auto& m : detail["result"]["conversationSession"]["messages"]) {
    const std::string message_id = m["id"];
    logs += message_id.starts_with("wf-log") ? 1 : 0;
    goals += message_id.starts_with("auto-user") ? 1 : 0;
  }
  EXPECT_EQ(logs, 4u);
  EXPECT_EQ(goals, 2u);

  const Json listed = session.call("list_automation_workflow_runs", {{"workflowId", workflow_id}});
  ASSERT_EQ(listed["result"].size(), 1u);
  EXPECT_EQ(listed["result"][0], run);
  EXPECT_EQ(session.call("resume_automation_workflow_run", {{"workflowRunId", id}}).value("error", ""),
            "Only paused workflow runs can be resumed.");
  // Cancelling a finished run is no error, unlike resuming it: the run comes back unchanged.
  EXPECT_EQ(session.call("cancel_automation_workflow_run", {{"workflowRunId", id}})["result"], run);
  const Json deleted = session.call("delete_automation_workflow_run", {{"workflowRunId", id}});
  EXPECT_TRUE(deleted.contains("result") && deleted["result"].is_null()) << deleted.dump();
  EXPECT_EQ(session.call("list_automation_workflow_runs", {{"workflowId", nullptr}})["result"],
            Json::array());
}

}  // namespace
