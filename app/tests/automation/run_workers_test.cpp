// Run workers: which runs the start-up scan picks, the wait for a scheduled
// start and a start that moved while the worker waited. The CLIs are left off
// PATH, so a run that executes fails fast without a model.

#include <gtest/gtest.h>

#include "automation/run_workers.hpp"
#include "engine_fixture.hpp"
#include "support/wait.hpp"

namespace {

using namespace quarrow_test;
using Clock = std::chrono::steady_clock;

TEST(RunWorkers, OnlyTheExactWordScheduledCountsAsWaiting) {
  std::vector<qa::AutomationRun> runs(5);
  const char* words[] = {"scheduled", "Scheduled", " scheduled", "running", "scheduled"};
  for (int i = 0; i < 5; ++i) {
    runs[i].id = "r" + std::to_string(i);
    runs[i].status = words[i];
  }
  EXPECT_EQ(qa::collect_scheduled_run_ids(runs), (std::vector<std::string>{"r0", "r4"}));
}

class RunWorkersOnStore : public EngineOnPeers {
 protected:
  void SetUp() override {
    OfflineOptions no_clis;
    no_clis.clis_on_path = false;
    start(Json::object(), no_clis);
  }
  std::string planted_in(std::chrono::milliseconds ahead) {
    const std::string id = plant("codex");
    edit_run(id, [&](qa::AutomationRun& run) {
      run.scheduled_start_at = qa::time_stamp_text(std::chrono::system_clock::now() + ahead);
    });
    return id;
  }
};

TEST_F(RunWorkersOnStore, AWorkerWaitsForTheStartAndThenExecutesTheRun) {
  const std::string id = planted_in(std::chrono::milliseconds(2000));
  const auto began = Clock::now();
  ASSERT_TRUE(qa::start_automation_run_worker(*store_, nullptr, id));
  ASSERT_TRUE(wait_until([&] { return run_of(id).status == "failed"; }, std::chrono::seconds(30)));
  EXPECT_GE(Clock::now() - began, std::chrono::milliseconds(1900));
}

TEST_F(RunWorkersOnStore, AStartMovedDuringTheWaitLeavesTheRunToItsNewWorker) {
  const std::string id = planted_in(std::chrono::milliseconds(1000));
  ASSERT_TRUE(qa::start_automation_run_worker(*store_, nullptr, id));
  edit_run(id, [](qa::AutomationRun& run) {
    run.scheduled_start_at = qa::time_stamp_text(std::chrono::system_clock::now() + std::chrono::hours(1));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(run_of(id).status, "scheduled");
  // The scan gives every waiting run a worker; a store that goes stops them.
  ASSERT_TRUE(qa::start_scheduled_automation_runs(*store_, nullptr));
  const auto began = Clock::now();
  store_.reset();
  EXPECT_LT(Clock::now() - began, std::chrono::seconds(5));
}

}  // namespace
