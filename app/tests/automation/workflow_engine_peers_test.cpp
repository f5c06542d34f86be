// The workflow engine with the real Claude CLI against the loopback fake model
// server, the judge's verdict chosen per node: chains that complete, route
// along "fail", pause and resume, see an edit made while they run, are
// cancelled during a node, or lose their workflow.

#include <future>
#include <thread>

#include "automation/internal/run_end_reports.hpp"
#include "automation/internal/workflow_engine.hpp"
#include "automation/workflow_run_commands.hpp"
#include "core/settings_secrets.hpp"
#include "engine_fixture.hpp"
#include "report_peer.hpp"
#include "support/wait.hpp"

namespace {

using namespace quarrow_test;
using Strings = std::vector<std::string>;

// The judge prompt of a node's child (its goal title is the node's label).
Json node_verdict(const std::string& label, const std::string& decision, bool met) {
  // The match runs on the JSON request body, where a line break is the two characters backslash
  // and n, hence the doubled backslash. Including the break and "Goal:" ends the label, so "Node
  // A" would not match a longer label that starts the same way.
  return {{"match", {{"body_contains", "Goal title: " + label + "\\nGoal:"}}},
          {"reply", {{"text", verdict_reply(decision, met)}}}};
}

// Label and goal are built from the id because the scripted rules and the expected log texts spell
// them out, for example "Node B" and "Do step B.".
qa::AutomationWorkflowNode workflow_node(const std::string& id) {
  qa::AutomationWorkflowNode n;
  n.id = id;
  n.label = "Node " + id;
  n.goal = "Do step " + id + ".";
  n.expected_outcome = "Step " + id + " is done.";
  return n;
}

// Each test scripts the fake model with start, and the workflow tests then plant a definition and
// a run, walk the run by its id and read the outcome back from the store. The outcome is spread
// over three places: the workflow run itself, one child automation run for each started node, and
// the messages of the shared terminal tab.
class WorkflowOnPeers : public EngineOnPeers {
 protected:
  // A workflow of `nodes` (the first is the entry) with `edges` "from:on:to".
  std::string plant_workflow(const Strings& nodes, const Strings& edges, bool mail = false) {
    qa::AutomationWorkflow workflow;
    workflow.id = "wf-1";
    workflow.name = "Chain";
    workflow.workspace_id = "w";
    workflow.project_root = home_->workspace();
    workflow.project_name = "Demo";
    workflow.default_execution_mode = "claude";
    // The entry is the first node, so `nodes` must not be empty.
    workflow.entry_node_id = nodes.front();
    workflow.email_notification_enabled = mail;
    for (const auto& id : nodes) workflow.nodes.push_back(workflow_node(id));
    for (const auto& edge : edges) {
      // For "A:success:B" the colons are at 1 and 9, which gives "A", the 7 characters of
      // "success", and "B". Node ids must therefore contain no colon.
      const auto a = edge.find(':'), b = edge.rfind(':');
      workflow.edges.push_back({edge.substr(0, a), edge.substr(a + 1, b - a - 1), edge.substr(b + 1)});
    }
    // The lock is held by a temporary and ends with this statement, so the workflow and run lists
    // are never locked together here.
    store_->part<qa::AutomationWorkflowList>()->lock().value()->workflows.push_back(workflow);
    auto run = qa::create_workflow_run_record(workflow, {});
    store_->part<qa::AutomationWorkflowRunList>()->lock().value()->runs.push_back(run);
    return run.id;
  }

  qa::WorkflowEngineContext workflow_context() const { return qa::workflow_engine_context(*store_, nullptr); }

  qa::AutomationWorkflowRun workflow_run(const std::string& id) {
    // Returns a copy made under the lock, since a walk on another thread may be changing the list.
    // An unknown id gives a default-constructed run.
    auto list = store_->part<qa::AutomationWorkflowRunList>()->lock();
    for (const auto& run : (*list)->runs)
      if (run.id == id) return run;
    return {};
  }

  std::vector<qa::AutomationRun> children(const std::string& id) {
    std::vector<qa::AutomationRun> out;
    auto list = store_->part<qa::AutomationRunList>()->lock();
    // The list holds newer runs ahead of older ones, so putting each match at the front reverses
    // it and the first node's child lands at index 0.
    for (const auto& run : (*list)->runs)
      if (run.workflow_run_id == id) out.insert(out.begin(), run);  // oldest first
    return out;
  }

  std::vector<quarrow::storage::PersistedChatMessage> shared_tab(const qa::AutomationWorkflowRun& run) {
    auto session = quarrow::storage::load_terminal_session(store_->storage, run.shared_terminal_tab_id);
    EXPECT_TRUE(session) << session.error();
    // Loading can fail, or succeed without finding a session. Both give an empty list, but only
    // the failure is reported by the check above.
    return session && *session ? (*session)->messages : std::vector<quarrow::storage::PersistedChatMessage>{};
  }

  Strings log_texts(const qa::AutomationWorkflowRun& run) {
    Strings texts;
    // The tab mixes the engine's node logs with the goals' conversations; the id prefix tells them
    // apart.
    for (const auto& m : shared_tab(run))
      if (m.id.starts_with("wf-log")) texts.push_back(m.content);
    return texts;
  }

  // Report mail on, to the peer, with `password`.
  void mail_to(const ReportPeer& smtp, const std::string& password) {
    // All settings except the password are complete, so an empty `password` stands for one that
    // has not been loaded yet.
    auto settings = store_->settings->lock();
    auto& config = (*settings)->notification_config;
    config.smtp_enabled = true;
    config.smtp_host = "127.0.0.1";
    config.smtp_port = smtp.port();
    config.smtp_username = "mailer";
    config.smtp_password = password;
    config.smtp_from = "bot@example.test";
    config.email_recipients = {"a@example.test"};
  }
  // The trailing space belongs to the password, so trimming it anywhere on the way would change
  // it.
  static constexpr const char* kPeerPassword = "s3cret pass ";  // what the peer takes

  Strings event_titles(const qa::AutomationWorkflowRun& run) {
    Strings titles;
    // Events are stored newest first; walking backwards gives the order in which they happened.
    for (auto it = run.events.rbegin(); it != run.events.rend(); ++it) titles.push_back(it->title);
    return titles;
  }
};

TEST_F(WorkflowOnPeers, AChainOfTwoNodesCompletesInTheSharedTab) {
  // The rules answer the judge's prompts for each node, while the default text serves as the
  // worker's reply.
  start(
      {{"anthropic_default", {{"text", "Step done."}}},
       {"rules", Json::array({node_verdict("Node A", "pass", true), node_verdict("Node B", "pass", true)})}});
  const std::string id = plant_workflow({"A", "B"}, {"A:success:B"});
  // Returns only when the walk has ended, so the results can be read at once without waiting.
  qa::run_workflow_run(workflow_context(), id);

  const qa::AutomationWorkflowRun run = workflow_run(id);
  EXPECT_EQ(run.status, "completed") << run.status_summary.value_or("");
  EXPECT_EQ(run.status_summary, "Workflow completed successfully.");
  EXPECT_FALSE(run.current_node_id);
  ASSERT_TRUE(run.completed_at);
  EXPECT_TRUE(run.completed_at->ends_with("+00:00"));
  ASSERT_EQ(run.node_runs.size(), 2u);
  for (const auto& node_run : run.node_runs) {
    EXPECT_EQ(node_run.status, "completed") << node_run.node_id;
    EXPECT_EQ(node_run.branch_result, "success");
    EXPECT_EQ(node_run.used_cli, "claude");
    EXPECT_TRUE(node_run.automation_run_id);
  }
  // The second node resumed the first one's Claude session in the shared tab.
  ASSERT_EQ(run.cli_sessions.size(), 1u);
  EXPECT_EQ(run.cli_sessions[0].cli_id, "claude");
  EXPECT_EQ(run.node_runs[1].transport_session->thread_id, run.cli_sessions[0].thread_id);
  // The last node gets no "Workflow node completed" event of its own; the workflow's completion
  // takes its place.
  EXPECT_EQ(event_titles(run),
            (Strings{"Workflow run created", "Workflow node started", "Workflow node completed",
                     "Workflow node started", "Workflow completed"}));

  const auto kids = children(id);
  ASSERT_EQ(kids.size(), 2u);
  for (const auto& kid : kids) {
    EXPECT_EQ(kid.trigger_source, "workflow");
    EXPECT_EQ(kid.status, "completed");
    EXPECT_EQ(kid.goals.at(0).synthetic_terminal_tab_id, run.shared_terminal_tab_id);
    // With a single round for each goal, the first verdict settles the node and no retry follows.
    EXPECT_EQ(kid.goals.at(0).rule_config.max_rounds_per_goal, 1u);
  }
  EXPECT_EQ(kids[0].workflow_node_id, "A");
  EXPECT_EQ(kids[1].job_name, "Node B");

  const Strings logs = log_texts(run);
  // Each node writes one log at its start and one at its end. The end log names the next node, or
  // the workflow's final state when there is none.
  ASSERT_EQ(logs.size(), 4u);
  EXPECT_EQ(logs[0], "=== 节点开始 ===\n节点：Node A\n任务目标：Do step A.\n预期交付：Step A is done.");
  EXPECT_TRUE(logs[1].starts_with("=== 节点结束 ===\n节点：Node A\n结果：通过\n")) << logs[1];
  EXPECT_TRUE(logs[1].ends_with("\n下一节点：Node B")) << logs[1];
  EXPECT_TRUE(logs[3].ends_with("\n工作流状态：已完成")) << logs[3];
  // Both goals' conversations share the tab.
  std::size_t prompts = 0;
  for (const auto& m : shared_tab(run)) prompts += m.id.starts_with("auto-user") ? 1 : 0;
  EXPECT_EQ(prompts, 2u);
}

TEST_F(WorkflowOnPeers, AFailedNodeRoutesAlongItsFailEdge) {
  // Node B has no verdict rule because the walk must not reach it. A's verdict asks for another
  // try, but the single round is used up, so the node counts as failed.
  start({{"anthropic_default", {{"text", "Tried."}}},
         {"rules", Json::array({node_verdict("Node A", "fail_with_feedback", false),
                                node_verdict("Node C", "pass", true)})}});
  const std::string id = plant_workflow({"A", "B", "C"}, {"A:success:B", "A:fail:C"});
  qa::run_workflow_run(workflow_context(), id);

  const qa::AutomationWorkflowRun run = workflow_run(id);
  // A failed node does not fail the workflow when a "fail" edge leads on; the outcome of the last
  // node reached decides.
  EXPECT_EQ(run.status, "completed") << run.status_summary.value_or("");
  EXPECT_EQ(run.node_runs[0].status, "failed");
  EXPECT_EQ(run.node_runs[0].branch_result, "fail");
  EXPECT_EQ(run.node_runs[1].status, "queued");  // never reached
  EXPECT_EQ(run.node_runs[2].branch_result, "success");
  bool routed = false;
  // Title and detail must match within the same event, so two unrelated events cannot satisfy the
  // check together.
  for (const auto& e : run.events)
    routed = routed ||
             (e.title == "Workflow node failed" && e.detail == "Node `Node A` failed. Routing to `Node C`.");
  EXPECT_TRUE(routed);
  const Strings logs = log_texts(run);
  // Two logs each for A and C, none for the skipped B.
  ASSERT_EQ(logs.size(), 4u);
  EXPECT_NE(logs[1].find("\n结果：失败\n"), std::string::npos) << logs[1];
}

TEST_F(WorkflowOnPeers, APausedNodeIsRunAgainWhenTheWorkflowResumes) {
  start({{"anthropic_default", {{"text", "I need a decision."}}},
         {"rules", Json::array({node_verdict("Node A", "blocked", false)})}});
  const std::string id = plant_workflow({"A", "B"}, {"A:success:B"});
  qa::run_workflow_run(workflow_context(), id);

  qa::AutomationWorkflowRun run = workflow_run(id);
  // Resuming is allowed only from "paused", so the rest of the test has no meaning without this
  // state.
  ASSERT_EQ(run.status, "paused") << run.status_summary.value_or("");
  EXPECT_EQ(run.current_node_id, "A");
  EXPECT_FALSE(run.completed_at);
  EXPECT_EQ(run.node_runs[0].status, "paused");
  // The heading is 20 bytes long: two times 4 for the signs and spaces, and 12 for four characters
  // of 3 bytes.
  EXPECT_EQ(log_texts(run).back().substr(0, 20), "=== 节点暂停 ===");
  auto refused = qa::cancel_automation_workflow_run(*store_, "nope");
  EXPECT_EQ(refused.error(), "Workflow run not found.");

  // Both nodes pass now; the resumed run starts at the paused node on its worker.
  fake_->set_script(
      {{"anthropic_default", {{"text", "Decided and done."}}},
       {"rules", Json::array({node_verdict("Node A", "pass", true), node_verdict("Node B", "pass", true)})}});
  // Answers before the walk goes on: the returned copy shows the run scheduled and node A back in
  // the queue. The walk continues on another thread, which is why completion is waited for below.
  auto resumed = qa::resume_automation_workflow_run(nullptr, *store_, id);
  ASSERT_TRUE(resumed) << resumed.error();
  EXPECT_EQ(resumed->status, "scheduled");
  EXPECT_EQ(resumed->node_runs[0].status, "queued");
  ASSERT_TRUE(wait_until([&] { return workflow_run(id).status == "completed"; }, std::chrono::seconds(240)))
      << workflow_run(id).status;
  run = workflow_run(id);
  // Node A's paused child, node A's second child and node B's child. Resuming a node starts a new
  // child and leaves the old one as it was.
  EXPECT_EQ(children(id).size(), 3u);  // the paused child stays
  EXPECT_EQ(children(id)[0].status, "paused");
  auto again = qa::resume_automation_workflow_run(nullptr, *store_, id);
  EXPECT_EQ(again.error(), "Only paused workflow runs can be resumed.");
  // Cancelling a finished run answers it as it is.
  auto cancelled = qa::cancel_automation_workflow_run(*store_, id);
  ASSERT_TRUE(cancelled);
  // Comparing whole records shows that cancelling changed nothing, the completion time and events
  // included.
  EXPECT_EQ(*cancelled, run);
}

TEST_F(WorkflowOnPeers, AnEditDuringANodeReachesTheNextNodeAndACancelStopsTheWalk) {
  // Node B works slowly, and only on its edited goal.
  const Json slow_b = {{"match", {{"body_contains", "Do the edited step B."}}},
                       {"reply", {{"deltas", {"B ", "done."}}, {"delta_interval_ms", 3000}}}};
  // The two parts of B's reply come 3 seconds apart, which keeps the node running long enough for
  // the cancel to arrive in the middle of it.
  start({{"anthropic_default", {{"text", "Done."}}},
         {"rules", Json::array({node_verdict("Node A", "pass", true), node_verdict("Node B", "pass", true),
                                slow_b})}});
  const std::string id = plant_workflow({"A", "B", "C"}, {"A:success:B", "B:success:C"});
  // The walk blocks its caller, so it gets its own thread while the test edits and cancels. The
  // lambda holds references to locals; should an assertion leave early, the future's destructor
  // still waits for the walk before `id` goes away.
  auto walk = std::async(std::launch::async, [&] { qa::run_workflow_run(workflow_context(), id); });
  // While node A runs: B's goal changes, and the cancel comes once B runs.
  ASSERT_TRUE(wait_until([&] { return children(id).size() == 1; }, std::chrono::seconds(120)));
  {
    // The braces release the lock right after the edit. Held through the wait below, it would
    // block the engine when it needs the workflow for the next node.
    auto list = store_->part<qa::AutomationWorkflowList>()->lock();
    (*list)->workflows[0].nodes[1].goal = "Do the edited step B.";
  }
  // A second child means that node B has started, so the cancel hits a running node and not the
  // gap between two nodes.
  ASSERT_TRUE(wait_until([&] { return children(id).size() == 2; }, std::chrono::seconds(240)));
  auto cancelled = qa::cancel_automation_workflow_run(*store_, id);
  ASSERT_TRUE(cancelled) << cancelled.error();
  EXPECT_EQ(cancelled->status, "cancelled");
  // Wait for the walk to return before reading the final state, since until then it could still
  // write to the run.
  walk.get();

  const qa::AutomationWorkflowRun run = workflow_run(id);
  EXPECT_EQ(run.status, "cancelled");
  EXPECT_EQ(run.status_summary, "Cancelled manually.");
  const auto kids = children(id);
  ASSERT_EQ(kids.size(), 2u);  // C never started
  EXPECT_EQ(kids[1].goals.at(0).goal, "Do the edited step B.");
  // The running child ends with the workflow, its CLI with it.
  EXPECT_EQ(kids[1].status, "cancelled");
  EXPECT_EQ(run.node_runs[1].status, "cancelled");
  // Only the node that was running is marked cancelled; C keeps the state it had from the
  // beginning.
  EXPECT_EQ(run.node_runs[2].status, "queued");
  EXPECT_EQ(event_titles(run).back(), "Workflow cancelled");

  // A finished run can be deleted, and its child runs go with it.
  ASSERT_TRUE(qa::delete_automation_workflow_run(*store_, id));
  EXPECT_TRUE(children(id).empty());
  EXPECT_EQ(qa::get_automation_workflow_run_detail(*store_, id).error(), "Workflow run not found.");
}

TEST_F(WorkflowOnPeers, AWorkflowThatIsGoneFailsTheRun) {
  start(Json::object());
  const std::string id = plant_workflow({"A"}, {});
  // Removes the definition but keeps the run record, so the engine finds the run and then misses
  // its workflow.
  store_->part<qa::AutomationWorkflowList>()->lock().value()->workflows.clear();
  qa::run_workflow_run(workflow_context(), id);
  const qa::AutomationWorkflowRun run = workflow_run(id);
  EXPECT_EQ(run.status, "failed");
  EXPECT_EQ(run.status_summary, "The workflow definition no longer exists.");
  EXPECT_TRUE(run.completed_at);
  EXPECT_TRUE(children(id).empty());
  // The run fails before any model call is made, not after a first node.
  EXPECT_TRUE(fake_->requests().empty());
  // A run that has ended is not walked again.
  qa::run_workflow_run(workflow_context(), id);
  // Equality of the whole record rules out even a new event or a later completion time.
  EXPECT_EQ(workflow_run(id), run);
}

TEST_F(WorkflowOnPeers, AFinishedRunSendsItsReportMail) {
  ReportPeer smtp("auth", "127.0.0.1");
  start({{"anthropic_default", {{"text", "Step done."}}},
         {"rules", Json::array({node_verdict("Node A", "pass", true)})}});
  // Comes after the script is started and before the walk, because the mail settings must be in
  // the store when the run ends.
  mail_to(smtp, kPeerPassword);
  const std::string id = plant_workflow({"A"}, {}, true);
  qa::run_workflow_run(workflow_context(), id);
  ASSERT_EQ(workflow_run(id).status, "completed");
  // The run can be completed before its mail has arrived, so delivery is waited for separately.
  ASSERT_TRUE(wait_until([&] { return !smtp.messages().empty(); }, std::chrono::seconds(20))) << smtp.log();
  const std::string message = smtp.messages();
  const std::string text = part_of(message, "text/plain");
  // rfind with position 0 can match only at the very start, which makes this a prefix check.
  EXPECT_EQ(text.rfind("Quarrow 工作流通知\n\n项目：Demo\n工作流：Chain\n", 0), 0u) << text;
  EXPECT_NE(text.find("\n摘要：Workflow completed successfully.\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n节点结果：\n- Node A："), std::string::npos) << text;
  EXPECT_NE(part_of(message, "text/html").find("Chain · "), std::string::npos);
}

// The SMTP password loads from the keyring after start: a run that ends
// first sends its mail once the secrets are read, and says why when they
// cannot be.
TEST_F(WorkflowOnPeers, AReportMailWaitsForTheSecretsAndSaysWhenItCannotBeSent) {
  ReportPeer smtp("auth", "127.0.0.1");
  start({{"anthropic_default", {{"text", "Step done."}}},
         {"rules", Json::array({node_verdict("Node A", "pass", true)})}});
  mail_to(smtp, "");
  // Must be published before the run ends, so that the report finds the secrets still loading and
  // is held back.
  quarrow::core::publish_secrets_status(nullptr, {"loading", std::nullopt});
  const std::string first = plant_workflow({"A"}, {}, true);
  qa::run_workflow_run(workflow_context(), first);
  ASSERT_EQ(workflow_run(first).status, "completed");
  EXPECT_TRUE(smtp.messages().empty()) << "sent without its password";
  mail_to(smtp, kPeerPassword);
  // The password is stored first and "ready" published second: the status releases the waiting
  // mail, which would otherwise go out with the empty password.
  quarrow::core::publish_secrets_status(nullptr, {"ready", std::nullopt});
  ASSERT_TRUE(wait_until([&] { return !smtp.messages().empty(); })) << smtp.log();

  // The keyring gives up: nothing is sent, and the page hears why.
  mail_to(smtp, "");
  quarrow::core::publish_secrets_status(nullptr, {"loading", std::nullopt});
  // The peer keeps the first mail, so the absence of a second one is shown by an unchanged text,
  // not by an empty one.
  const std::string sent_before = smtp.messages();
  const std::string second = plant_workflow({"A"}, {}, true);
  qa::run_workflow_run(workflow_context(), second);
  ASSERT_EQ(workflow_run(second).status, "completed");
  // Built by the program's own function, so the expected reason follows its wording and the time
  // limit.
  const std::string reason = quarrow::secret_call_timed_out_text(quarrow::kSecretWaitLimit);
  quarrow::core::publish_secrets_status(nullptr, {"unavailable", reason});
  std::string said;
  // The notice is copied out under the lock, and each try releases that lock again so the thread
  // reporting the problem can add its entry.
  ASSERT_TRUE(wait_until([&] {
    auto state = store_->state->lock();
    for (const auto& item : (*state)->activity)
      if (item.title == "报告邮件没有发出") said = item.detail;
    return !said.empty();
  }));
  EXPECT_NE(said.find("SMTP 密码没能从系统钥匙串读出：" + reason), std::string::npos) << said;
  // Checked only after the notice has appeared, when the decision not to send has been made.
  EXPECT_EQ(smtp.messages(), sent_before);
}

// An automation run with report mail that ends right after start (a missed
// scheduled run) mails its report once the password has loaded.
TEST_F(WorkflowOnPeers, ARunEndingAtStartMailsItsReportOnceThePasswordLoads) {
  ReportPeer smtp("auth", "127.0.0.1");
  start({{"anthropic_default", {{"text", "unused"}}}});
  mail_to(smtp, "");
  quarrow::core::publish_secrets_status(nullptr, {"loading", std::nullopt});
  qa::AutomationJob job;
  job.id = "job-1";
  job.email_notification_enabled = true;
  // The mail switch is on the job and the run carries only the job's id, so the job must be in the
  // store for the report to find it.
  store_->part<qa::AutomationJobList>()->lock().value()->jobs.push_back(job);
  qa::AutomationRun run;
  run.id = "run-1";
  run.job_id = job.id;
  run.project_name = "Demo";
  run.status = "failed";
  run.summary = "The scheduled time passed while Quarrow was closed.";
  // Calls the end report directly with a run that was never stored or walked, so no node or model
  // reply plays a part.
  qa::report_run_end(qa::run_engine_context(*store_, nullptr), run);
  EXPECT_TRUE(smtp.messages().empty()) << "sent without its password";
  mail_to(smtp, kPeerPassword);
  // As with workflow runs, the password must be in the settings before this status lets the report
  // go.
  quarrow::core::publish_secrets_status(nullptr, {"ready", std::nullopt});
  ASSERT_TRUE(wait_until([&] { return !smtp.messages().empty(); })) << smtp.log();
  EXPECT_NE(part_of(smtp.messages(), "text/plain").find("Demo"), std::string::npos) << smtp.messages();
}

}  // namespace
