#pragma once
// Shared by the run engine tests: the real CLIs on PATH in an offline HOME that
// talks to a loopback fake model server, an assembled store there, runs
// planted in its run list, and what the engine left in the list and the tabs.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "automation/automation_startup.hpp"
#include "automation/internal/store_parts.hpp"
#include "automation/internal/workflows.hpp"
#include "automation/run_builders.hpp"
#include "automation/run_context.hpp"
#include "automation/time_stamps.hpp"
#include "core/app_state_ops.hpp"
#include "core/app_store.hpp"
#include "peers/peer_support.hpp"
#include "storage/terminal_state_store.hpp"
#include "support/scoped_env.hpp"

namespace quarrow_test {

namespace qa = quarrow::automation;
using peers::FakeModels;
using peers::Json;
using peers::OfflineHome;
using peers::OfflineOptions;

// A judge reply: the verdict as JSON, after `prose` in a fence when given.
inline std::string verdict_reply(const std::string& decision, bool met, const std::string& prose = "") {
  const Json verdict{{"decision", decision},
                     {"reason", met ? "README.md says hello." : "README.md is still missing."},
                     {"feedback", met ? Json() : Json("Write README.md.")},
                     {"evidenceSummary", "Listed the workspace."},
                     {"missingChecks", met ? Json::array() : Json::array({"README.md"})},
                     {"verificationSteps", Json::array()},
                     {"madeProgress", true},
                     {"expectedOutcomeMet", met}};
  return prose.empty() ? verdict.dump() : prose + "\n```json\n" + verdict.dump() + "\n```";
}

// A fake rule: a judge prompt of round `round`.
inline Json judge_rule(int round, const std::string& reply) {
  return {{"match", {{"body_contains", "Current round: " + std::to_string(round)}}},
          {"reply", {{"text", reply}}}};
}

class EngineOnPeers : public testing::Test {
 protected:
  // Starts the fake with `script` and assembles the store over the offline HOME.
  void start(const Json& script, OfflineOptions options = {}, std::uint64_t time_limit_ms = 120000) {
    auto started = FakeModels::start(script);
    ASSERT_TRUE(started) << started.error();
    fake_ = std::move(*started);
    home_ = std::make_unique<OfflineHome>(*fake_, std::move(options));
    for (const auto& [name, value] : home_->env()) env_.push_back(std::make_unique<ScopedEnv>(name, value));
    env_.push_back(std::make_unique<ScopedEnv>("QUARROW_DATA_DIR", home_->home() + "/data"));
    auto storage = quarrow::storage::open_terminal_storage(home_->home() + "/data/terminal-state.db");
    ASSERT_TRUE(storage) << storage.error();
    store_ = std::make_unique<quarrow::core::AppStore>();
    store_->storage = *storage;
    store_->state =
        quarrow::make_part<quarrow::records::AppStateDto>(quarrow::core::seed_app_state(home_->workspace()));
    quarrow::records::AppSettings settings;
    settings.process_timeout_ms = time_limit_ms;
    store_->settings = quarrow::make_part<quarrow::records::AppSettings>(settings);
    qa::assemble_automation_parts(*store_);
  }

  // One run with one goal, "scheduled" to start now; its id.
  std::string plant(const std::string& mode, qa::AutomationGoalRuleConfig rules = {},
                    const std::string& goal_text = "Write README.md saying hello.") {
    qa::CreateAutomationRunRequest request;
    request.workspace_id = "w";
    request.project_root = home_->workspace();
    request.project_name = "Demo";
    request.scheduled_start_at = qa::now_time_stamp();
    qa::AutomationGoalDraft goal;
    goal.title = "Write the readme";
    goal.goal = goal_text;
    goal.expected_outcome = "README.md says hello.";
    goal.execution_mode = mode;
    goal.rule_config = rules;
    request.goals.push_back(goal);
    qa::AutomationRun run = qa::create_draft_or_scheduled_run(request);
    auto list = store_->part<qa::AutomationRunList>()->lock();
    (*list)->runs.insert((*list)->runs.begin(), run);
    return run.id;
  }

  // "wf-cron", one codex node on a five-second schedule created now, and its
  // disabled copy "wf-off".
  std::vector<qa::AutomationWorkflow> cron_workflows() const {
    qa::AutomationWorkflow workflow;
    workflow.id = "wf-cron";
    workflow.name = "Every five";
    workflow.project_root = home_->workspace();
    workflow.project_name = "Demo";
    workflow.cron_expression = "*/5 * * * * *";
    workflow.created_at = workflow.updated_at = qa::now_time_stamp();
    workflow.entry_node_id = "A";
    qa::AutomationWorkflowNode node;
    node.id = "A";
    node.label = "Node A";
    node.goal = "Do A.";
    node.execution_mode = "codex";
    workflow.nodes.push_back(node);
    qa::AutomationWorkflow disabled = workflow;
    disabled.id = "wf-off";
    disabled.enabled = false;
    return {workflow, disabled};
  }

  template <class Fn>
  void edit_run(const std::string& id, Fn fn) {
    auto list = store_->part<qa::AutomationRunList>()->lock();
    for (auto& run : (*list)->runs)
      if (run.id == id) fn(run);
  }

  qa::AutomationRun run_of(const std::string& id) {
    qa::AutomationRun found;
    edit_run(id, [&](qa::AutomationRun& run) { found = run; });
    return found;
  }

  std::vector<std::string> event_titles(const qa::AutomationRun& run) {
    std::vector<std::string> titles;
    for (auto it = run.events.rbegin(); it != run.events.rend(); ++it) titles.push_back(it->title);
    return titles;
  }

  std::vector<quarrow::storage::PersistedChatMessage> tab_messages(const qa::AutomationRun& run) {
    auto session =
        quarrow::storage::load_terminal_session(store_->storage, run.goals[0].synthetic_terminal_tab_id);
    EXPECT_TRUE(session) << session.error();
    return session && *session ? (*session)->messages : std::vector<quarrow::storage::PersistedChatMessage>{};
  }

  // The prefixes of the tab's message ids ("auto-user", ...), in order.
  std::vector<std::string> message_kinds(const qa::AutomationRun& run) {
    std::vector<std::string> kinds;
    for (const auto& m : tab_messages(run)) kinds.push_back(m.id.substr(0, m.id.size() - 37));
    return kinds;
  }

  // Model requests that hold `needle` (and `also`, when given).
  std::size_t requests_with(const std::string& needle, const std::string& also = "") const {
    std::size_t n = 0;
    for (const auto& r : fake_->requests()) {
      const std::string text = r.dump();
      if (r.value("kind", "") == "model" && text.find(needle) != std::string::npos &&
          text.find(also) != std::string::npos)
        ++n;
    }
    return n;
  }

  qa::RunEngineContext context() const { return qa::run_engine_context(*store_, nullptr); }

  std::unique_ptr<FakeModels> fake_;
  std::unique_ptr<OfflineHome> home_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
  std::unique_ptr<quarrow::core::AppStore> store_;
};

}  // namespace quarrow_test
