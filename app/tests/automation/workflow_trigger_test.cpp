// The workflow trigger's checks and bookkeeping on an assembled store: the
// start must lie more than a second ahead for a hand start (a cron fire is
// never timed), a disabled workflow reads as a missing one, a cron run logs
// how it came, the newest run goes first, and a run whose file cannot be
// written is not kept. Starts lie ahead, so no worker gets to run a node.

#include <filesystem>

#include <gtest/gtest.h>

#include "automation/internal/workflow_engine.hpp"
#include "automation/store_files.hpp"
#include "automation/workflow_run_workers.hpp"
#include "engine_fixture.hpp"

namespace {

using namespace quarrow_test;
using Strings = std::vector<std::string>;

class WorkflowTrigger : public EngineOnPeers {
 protected:
  void SetUp() override {
    OfflineOptions no_clis;
    no_clis.clis_on_path = false;
    start(Json::object(), no_clis);
    qa::AutomationWorkflow workflow;
    workflow.id = "wf-test";
    workflow.name = "One";
    workflow.project_root = home_->workspace();
    workflow.project_name = "Demo";
    qa::AutomationWorkflowNode node;
    node.id = "n";
    node.label = "N";
    workflow.nodes.push_back(node);
    workflow.entry_node_id = "n";
    workflow.created_at = workflow.updated_at = qa::now_time_stamp();
    auto list = store_->part<qa::AutomationWorkflowList>()->lock();
    (*list)->workflows = {workflow};
  }

  quarrow::Expected<qa::AutomationWorkflowRun> trigger(std::optional<int> ahead_ms, const std::string& source,
                                                       const std::string& workflow_id = "wf-test") {
    std::optional<std::string> start;
    if (ahead_ms)
      start = qa::time_stamp_text(std::chrono::system_clock::now() + std::chrono::milliseconds(*ahead_ms));
    return qa::trigger_scheduled_workflow(qa::workflow_engine_context(*store_, nullptr), {workflow_id, start},
                                          source);
  }

  std::vector<qa::AutomationWorkflowRun> runs() {
    auto list = store_->part<qa::AutomationWorkflowRunList>()->lock();
    return (*list)->runs;
  }

  void set_enabled(bool enabled) {
    auto list = store_->part<qa::AutomationWorkflowList>()->lock();
    (*list)->workflows[0].enabled = enabled;
  }
};

Strings titles(const qa::AutomationWorkflowRun& run) {
  Strings out;
  for (const auto& event : run.events) out.push_back(event.title);  // newest first
  return out;
}

TEST_F(WorkflowTrigger, AStartByHandMustLieMoreThanASecondAhead) {
  for (int ms : {500, 1000})
    EXPECT_EQ(trigger(ms, "manual").error(), "Scheduled start time must be in the future.") << ms;
  EXPECT_TRUE(runs().empty());
  auto later = trigger(60000, "manual");
  ASSERT_TRUE(later) << later.error();
  EXPECT_EQ(later->status, "scheduled");
  EXPECT_EQ(later->status_summary, "Scheduled and waiting to start.");
  EXPECT_EQ(later->trigger_source, "manual");
  EXPECT_EQ(titles(*later), Strings{"Workflow run created"});
}

TEST_F(WorkflowTrigger, ACronRunLogsItsTriggerAndTheNewestRunComesFirst) {
  auto manual = trigger(60000, "manual");
  ASSERT_TRUE(manual) << manual.error();
  auto cron = trigger(90000, "cron");
  ASSERT_TRUE(cron) << cron.error();
  EXPECT_EQ(cron->trigger_source, "cron");
  EXPECT_EQ(titles(*cron), (Strings{"Workflow triggered", "Workflow run created"}));
  EXPECT_EQ(cron->events[0].detail, "The workflow was triggered by its cron schedule.");
  ASSERT_EQ(runs().size(), 2u);
  EXPECT_EQ(runs()[0].id, cron->id);
  auto stored = qa::load_automation_workflow_runs();
  ASSERT_TRUE(stored) << stored.error();
  ASSERT_EQ(stored->size(), 2u);
  EXPECT_EQ((*stored)[0].id, cron->id);
}

TEST_F(WorkflowTrigger, ADisabledWorkflowReadsAsAMissingOne) {
  EXPECT_EQ(trigger(std::nullopt, "manual", "wf-none").error(), "Automation workflow not found or disabled.");
  set_enabled(false);
  EXPECT_EQ(trigger(std::nullopt, "manual").error(), "Automation workflow not found or disabled.");
  EXPECT_EQ(trigger(std::nullopt, "cron").error(), "Automation workflow not found or disabled.");
  EXPECT_TRUE(runs().empty());
}

TEST_F(WorkflowTrigger, ARunWhoseFileCannotBeWrittenIsNotKept) {
  auto dir = qa::automation_data_dir();
  ASSERT_TRUE(dir) << dir.error();
  const std::string file = *dir + "/" + qa::kAutomationWorkflowRunsFile;
  std::filesystem::remove(file);
  std::filesystem::create_directories(file + "/blocked");  // the rename over it fails
  EXPECT_FALSE(trigger(60000, "manual"));
  EXPECT_TRUE(runs().empty());
  std::filesystem::remove_all(file);
}

}  // namespace
