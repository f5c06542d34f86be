// Cancelling or deleting an automation or workflow run with the real
// dispatcher and workers (quarrow-invoke --session): the round's CLI, here a
// stand-in that starts a child that ignores TERM and waits, is gone with its
// whole tree by the time the answer comes, and the workflow's node run reads
// as cancelled.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "peers/invoke_session.hpp"
#include "support/programs.hpp"
#include "support/stand_ins.hpp"
#include "support/wait.hpp"

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using quarrow_test::peers::InvokeSession;

// A claude that answers its version and otherwise starts a child that
// ignores TERM, records both ids, and waits without a word.
constexpr const char* kHangingClaude =
    "case \"$1\" in --version) echo '2.0.0 (Claude Code)'; exit 0;; esac\n"
    "sh -c 'trap \"\" TERM; echo $$ >> \"$0\"; exec sleep 1000' \"$PIDS\" &\n"
    "exec sleep 1000";

class CancelledRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    stand_ins.add("claude", kHangingClaude);
    session = std::make_unique<InvokeSession>(invoke.env(), invoke.project_dir());
    ASSERT_TRUE(session->answer(session->send("get_settings", Json::object()), 60s));
  }
  Json call(const std::string& cmd, const Json& args) {
    auto answer = session->answer(session->send(cmd, args), 60s);
    return answer ? *answer : Json{{"error", "no answer"}};
  }
  // The round's CLI and its child both run (a version check has come and gone).
  bool cli_and_child_run() const {
    const auto pids = stand_ins.pids("claude");
    return std::count_if(pids.begin(), pids.end(), [](pid_t p) { return quarrow_test::running(p); }) >= 2;
  }
  Json goal() const {
    return {
        {"title", "wait"}, {"goal", "Wait."}, {"expectedOutcome", "Nothing."}, {"executionMode", "claude"}};
  }
  // Starts a run of one goal and waits until its CLI and the CLI's child run.
  std::string start_run() {
    const Json created = call("create_automation_run", {{"request",
                                                         {{"workspaceId", "w"},
                                                          {"projectRoot", invoke.project_dir()},
                                                          {"projectName", "p"},
                                                          {"goals", Json::array({goal()})}}}});
    const std::string id = created["result"].value("id", "");
    EXPECT_FALSE(id.empty()) << created.dump();
    const Json started = call("start_automation_run", {{"runId", id}});
    EXPECT_TRUE(started.contains("result")) << started.dump();
    EXPECT_TRUE(quarrow_test::wait_until([&] { return cli_and_child_run(); }, 60s))
        << "the round's CLI did not start";
    return id;
  }

  quarrow_test::QuarrowInvoke invoke;
  quarrow_test::StandIns stand_ins{invoke};
  std::unique_ptr<InvokeSession> session;
};

TEST_F(CancelledRuns, ACancelledRunLeavesNoProcessAndCanThenBeDeleted) {
  const std::string id = start_run();
  const Json cancelled = call("cancel_automation_run", {{"runId", id}});
  EXPECT_EQ(cancelled["result"].value("status", ""), "cancelled") << cancelled.dump();
  EXPECT_FALSE(stand_ins.any_running("claude")) << "the round's CLI or its child outlived the cancel";

  EXPECT_TRUE(call("delete_automation_run", {{"runId", id}}).contains("result"));
  const Json listed = call("list_automation_runs", Json::object());
  for (const auto& run : listed["result"]) EXPECT_NE(run.value("id", ""), id);
  EXPECT_FALSE(stand_ins.any_running("claude"));
}

TEST_F(CancelledRuns, ACancelledWorkflowEndsItsNodesRunAndItsTree) {
  const Json workflow =
      call("create_automation_workflow", {{"workflow",
                                           {{"workspaceId", "w"},
                                            {"projectRoot", invoke.project_dir()},
                                            {"projectName", "p"},
                                            {"name", "one node"},
                                            {"nodes", Json::array({{{"id", "n1"},
                                                                    {"label", "wait"},
                                                                    {"goal", "Wait."},
                                                                    {"expectedOutcome", "Nothing."},
                                                                    {"executionMode", "claude"}}})}}}});
  const std::string workflow_id = workflow["result"].value("id", "");
  ASSERT_FALSE(workflow_id.empty()) << workflow.dump();
  const Json run = call("create_automation_workflow_run", {{"request", {{"workflowId", workflow_id}}}});
  const std::string run_id = run["result"].value("id", "");
  ASSERT_FALSE(run_id.empty()) << run.dump();
  ASSERT_TRUE(quarrow_test::wait_until([&] { return cli_and_child_run(); }, 60s))
      << "the node's CLI did not start";

  const Json cancelled = call("cancel_automation_workflow_run", {{"workflowRunId", run_id}});
  ASSERT_EQ(cancelled["result"].value("status", ""), "cancelled") << cancelled.dump();
  EXPECT_FALSE(stand_ins.any_running("claude")) << "the node's CLI or its child outlived the cancel";
  for (const auto& node : cancelled["result"]["nodeRuns"])
    EXPECT_NE(node.value("status", ""), "running") << node.dump();

  EXPECT_TRUE(call("delete_automation_workflow_run", {{"workflowRunId", run_id}}).contains("result"));
  EXPECT_FALSE(stand_ins.any_running("claude"));
}

}  // namespace
