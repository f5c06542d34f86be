// Run workers: which runs the start-up scan picks, the wait for a scheduled
// start and a start that moved while the worker waited. The CLIs are left off
// PATH, so a run that executes fails fast without a model.

#include <gtest/gtest.h>

#include <filesystem>

#include "automation/run_workers.hpp"
#include "engine_fixture.hpp"
#include "report_peer.hpp"
#include "support/time_bound.hpp"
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
  const auto began = Clock::now();
  const std::string id = planted_in(std::chrono::milliseconds(2000));
  ASSERT_TRUE(qa::start_automation_run_worker(*store_, nullptr, id));
  ASSERT_TRUE(wait_until([&] { return run_of(id).status == "failed"; }, std::chrono::seconds(30)));
  EXPECT_GE(Clock::now() - began, std::chrono::milliseconds(1900));
}

TEST_F(RunWorkersOnStore, AStartMovedDuringTheWaitLeavesTheRunToItsNewWorker) {
  // The move comes long before the first start: under half of the wait for it.
  constexpr auto kAhead = std::chrono::milliseconds(4000);
  const auto planted = Clock::now();
  const std::string id = planted_in(kAhead);
  ASSERT_TRUE(qa::start_automation_run_worker(*store_, nullptr, id));
  edit_run(id, [](qa::AutomationRun& run) {
    run.scheduled_start_at = qa::time_stamp_text(std::chrono::system_clock::now() + std::chrono::hours(1));
  });
  EXPECT_LT(Clock::now() - planted, quarrow_test::half_of(kAhead)) << "the move came too late to tell";
  std::this_thread::sleep_until(planted + kAhead + std::chrono::milliseconds(1500));
  EXPECT_EQ(run_of(id).status, "scheduled");
  // The scan gives every waiting run a worker; a store that goes stops them.
  ASSERT_TRUE(qa::start_scheduled_automation_runs(*store_, nullptr));
  const auto began = Clock::now();
  store_.reset();
  // Its workers wait an hour for their start.
  EXPECT_LT(Clock::now() - began, quarrow_test::kVerdictWait);
}

std::size_t threads_now() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Runs waiting for a start ahead share the one timer thread: two thousand of
// them add no thread each, and one among them that comes due still starts.
TEST_F(RunWorkersOnStore, WaitingRunsShareOneTimerThread) {
  std::vector<std::string> later;
  for (int i = 0; i < 2000; ++i) later.push_back(planted_in(std::chrono::hours(1)));
  const std::string soon = planted_in(std::chrono::milliseconds(1500));
  const std::size_t before = threads_now();
  ASSERT_TRUE(qa::start_scheduled_automation_runs(*store_, nullptr));
  EXPECT_LE(threads_now(), before + 1);
  ASSERT_TRUE(wait_until([&] { return run_of(soon).status == "failed"; }, std::chrono::seconds(30)));
  EXPECT_EQ(run_of(later.front()).status, "scheduled");
  EXPECT_EQ(run_of(later.back()).status, "scheduled");
  EXPECT_LT(threads_now(), before + 10);
}

}  // namespace

namespace {

using namespace quarrow_test;

class RecordingNotifier : public quarrow::DesktopNotifier {
 public:
  void notify(const std::string& title, const std::string& body, const std::string& tone) override {
    std::lock_guard lock(mutex);
    seen.push_back(title + " | " + body + " | " + tone);
  }
  std::mutex mutex;
  std::vector<std::string> seen;
};

// Goal ends and the run end reach the program's desktop notifier.
TEST_F(RunWorkersOnStore, GoalAndRunEndsAreShownOnTheDesktop) {
  auto notifier = std::make_shared<RecordingNotifier>();
  store_->area_parts.add<qa::AutomationNotifier>(qa::AutomationNotifier{notifier});
  const std::string id = planted_in(std::chrono::milliseconds(0));
  ASSERT_TRUE(qa::start_automation_run_worker(*store_, nullptr, id));
  ASSERT_TRUE(wait_until([&] { return run_of(id).status == "failed"; }, std::chrono::seconds(30)));
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard lock(notifier->mutex);
    return notifier->seen.size() == 2;
  }));
  EXPECT_TRUE(notifier->seen[0].starts_with("Demo \u2022 Goal failed | Write the readme \u2022 "))
      << notifier->seen[0];
  EXPECT_TRUE(notifier->seen[0].ends_with(" | error"));
  EXPECT_EQ(notifier->seen[1],
            "Automation failed | Demo \u2022 0 of 1 completed \u2022 1 failed \u2022 0 blocked | warning");
}

}  // namespace

namespace {

using namespace quarrow_test;

// The run end posts the completion webhook when the settings ask for it.
TEST_F(RunWorkersOnStore, TheRunEndPostsTheWebhook) {
  ReportPeer http("http", "127.0.0.1");
  {
    auto settings = store_->settings->lock();
    auto& config = (*settings)->notification_config;
    config.notify_on_completion = true;
    config.webhook_enabled = true;
    config.webhook_url = "http://127.0.0.1:" + std::to_string(http.port()) + "/done";
  }
  const std::string id = planted_in(std::chrono::milliseconds(0));
  ASSERT_TRUE(qa::start_automation_run_worker(*store_, nullptr, id));
  ASSERT_TRUE(wait_until([&] { return !http.log().empty(); }, std::chrono::seconds(30)));
  const std::string log = http.log();
  ASSERT_EQ(log.rfind("POST /done HTTP/1.1 ", 0), 0u) << log;
  const auto body = Json::parse(log.substr(20));
  EXPECT_EQ(body["event"], "automation_completed");
  EXPECT_TRUE(body["timestamp"].get<std::string>().ends_with("+00:00"));
  EXPECT_EQ(body["run"]["id"], id);
  EXPECT_EQ(body["run"]["status"], "failed");
  EXPECT_EQ(body["run"]["goals"][0]["round_count"], 2);
}

}  // namespace
