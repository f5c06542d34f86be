// Automation of an SSH workspace on the real CLIs: a job's round and its judge
// and a workflow's node run their CLI (and the git that shows their context)
// on the host, where the model's command writes its file; with the host
// unreachable the run and the node fail with ssh's words, and nothing runs or
// is written on this machine. An auto round there is refused before any CLI
// starts.

#include <chrono>
#include <filesystem>

#include "automation/internal/run_engine.hpp"
#include "automation/internal/workflow_engine.hpp"
#include "engine_fixture.hpp"
#include "orchestration/auto_orchestration_command.hpp"
#include "process/ssh_cli_host.hpp"
#include "support/time_bound.hpp"

namespace {

using namespace quarrow_test;
namespace fs = std::filesystem;

struct ShellTool {
  const char* cli;
  const char* tool;
  const char* command_key;
  friend void PrintTo(const ShellTool& shell, std::ostream* out) { *out << shell.cli; }
};

constexpr std::uint64_t kRoundLimitMs = 120000;

class SshWorkspaceRuns : public EngineOnPeers {
 protected:
  void SetUp() override {
    if (!server_.skip_reason.empty()) GTEST_SKIP() << server_.skip_reason;
  }

  // The fake with `script`; the host's profile and this machine's stand-ins; a
  // store whose settings save a connection to the host and one to a port
  // nothing listens on, and a workspace of each, both at one folder path.
  void start_on_host(const Json& script) {
    auto started = FakeModels::start(script);
    ASSERT_TRUE(started) << started.error();
    fake_ = std::move(*started);
    host_ = std::make_unique<SshCliHost>(server_);
    home_ = std::make_unique<OfflineHome>(*fake_);
    host_->serve(*home_);
    folder_ = home_->home() + "/project";
    fs::create_directories(folder_);
    env_.push_back(std::make_unique<ScopedEnv>("QUARROW_DATA_DIR", home_->home() + "/data"));
    // The automation stores' folder, this test's own.
    env_.push_back(std::make_unique<ScopedEnv>("XDG_DATA_HOME", home_->home() + "/share"));
    auto storage = quarrow::storage::open_terminal_storage(home_->home() + "/data/terminal-state.db");
    ASSERT_TRUE(storage) << storage.error();
    store_ = std::make_unique<quarrow::core::AppStore>();
    store_->storage = *storage;
    store_->state = quarrow::make_part<quarrow::records::AppStateDto>(quarrow::core::seed_app_state(folder_));
    quarrow::records::AppSettings settings;
    settings.process_timeout_ms = kRoundLimitMs;
    settings.ssh_connections = {host_->connection("host"), host_->unreachable("gone")};
    store_->settings = quarrow::make_part<quarrow::records::AppSettings>(settings);
    quarrow::storage::PersistedTerminalState state;
    for (const auto& [id, connection] : {std::pair{"on-host", "host"}, std::pair{"unreachable", "gone"}}) {
      quarrow::storage::PersistedWorkspaceRef w;
      w.id = id;
      w.name = id;
      w.root_path = folder_;
      w.remote_path = folder_;
      w.location_kind = "ssh";
      w.connection_id = connection;
      state.workspaces.push_back(w);
    }
    ASSERT_TRUE(quarrow::storage::save_terminal_state(store_->storage, state).ok());
    qa::assemble_automation_parts(*store_);
  }

  // A run of one goal of the workspace, one round at most.
  std::string plant_on(const std::string& workspace_id, const std::string& mode,
                       const std::string& goal_text) {
    const std::string id = plant(mode, one_round(), goal_text);
    edit_run(id, [&](qa::AutomationRun& run) {
      run.workspace_id = workspace_id;
      run.project_root = folder_;
    });
    return id;
  }

  static qa::AutomationGoalRuleConfig one_round() {
    qa::AutomationGoalRuleConfig rules;
    rules.max_rounds_per_goal = 1;
    return rules;
  }

  // A workflow of one node on the workspace, and its run's id.
  std::string plant_workflow_on(const std::string& workspace_id, const std::string& node_goal) {
    qa::AutomationWorkflow workflow;
    workflow.id = "wf-" + workspace_id;
    workflow.name = "On the host";
    workflow.workspace_id = workspace_id;
    workflow.project_root = folder_;
    workflow.project_name = "Demo";
    workflow.default_execution_mode = "claude";
    workflow.entry_node_id = "A";
    qa::AutomationWorkflowNode node;
    node.id = "A";
    node.label = "Node A";
    node.goal = node_goal;
    node.expected_outcome = "side.txt is written.";
    workflow.nodes.push_back(node);
    store_->part<qa::AutomationWorkflowList>()->lock().value()->workflows.push_back(workflow);
    auto run = qa::create_workflow_run_record(workflow, {});
    store_->part<qa::AutomationWorkflowRunList>()->lock().value()->runs.push_back(run);
    return run.id;
  }

  qa::AutomationWorkflowRun workflow_run(const std::string& id) {
    for (const auto& run : store_->part<qa::AutomationWorkflowRunList>()->lock().value()->runs)
      if (run.id == id) return run;
    return {};
  }

  // A streamed request of the round whose prompt holds `marker` asks for the
  // shell command that marks its side; the judge of round 1 passes.
  static Json script_marking(const std::string& marker, const Json& call) {
    return {{"default", {{"text", "Done."}}},
            {"rules", Json::array({judge_rule(1, verdict_reply("pass", true, "Checked side.txt.")),
                                   {{"match", {{"body_contains", marker}, {"stream", true}}},
                                    {"reply", {{"tool_call", call}}},
                                    {"times", 1}}})}};
  }

  static Json shell_call(const ShellTool& shell) {
    Json arguments{{shell.command_key, side_mark_command("side.txt")}};
    if (std::string(shell.cli) != "codex") arguments["description"] = "Mark the side";
    return {{"name", shell.tool}, {"arguments", arguments}};
  }

  std::string side_file() const { return folder_ + "/side.txt"; }

  // What ssh says of the port nothing listens on.
  std::string refused() const {
    const auto gone = store_->settings->lock().value()->ssh_connections[1];
    return "ssh: connect to host 127.0.0.1 port " + std::to_string(gone.port) + ": Connection refused";
  }

  quarrow::test::SshServer server_;
  std::unique_ptr<SshCliHost> host_;
  std::string folder_;
};

class SshWorkspaceRounds : public SshWorkspaceRuns, public testing::WithParamInterface<ShellTool> {};

TEST_P(SshWorkspaceRounds, TheRoundAndItsJudgeRunOnTheHost) {
  const std::string marker = "Mark the side of this round.";
  start_on_host(script_marking(marker, shell_call(GetParam())));
  const std::string id = plant_on("on-host", GetParam().cli, marker);
  qa::run_automation_run(context(), id);

  const qa::AutomationRun run = run_of(id);
  EXPECT_EQ(run.status, "completed") << run.goals[0].result_summary.value_or("");
  EXPECT_EQ(read_file(side_file()), kHostSide);
  // The judge's own verdict, not the fallback's: its CLI ran, and only the host has one.
  const auto messages = tab_messages(run);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_NE(messages[2].content.find("验收原始输出：\nChecked side.txt."), std::string::npos)
      << messages[2].content;
  EXPECT_FALSE(host_->started_here()) << read_file(host_->trace());
  EXPECT_FALSE(host_->git_ran_here_in(folder_));
}

INSTANTIATE_TEST_SUITE_P(Clis, SshWorkspaceRounds,
                         testing::Values(ShellTool{"claude", "Bash", "command"},
                                         ShellTool{"codex", "exec_command", "cmd"},
                                         ShellTool{"gemini", "run_shell_command", "command"}),
                         [](const auto& info) { return std::string(info.param.cli); });

TEST_F(SshWorkspaceRuns, AWorkflowNodeRunsOnTheHost) {
  const std::string marker = "Mark the side of this node.";
  start_on_host(script_marking(marker, shell_call({"claude", "Bash", "command"})));
  const std::string id = plant_workflow_on("on-host", marker);
  qa::run_workflow_run(qa::workflow_engine_context(*store_, nullptr), id);

  const qa::AutomationWorkflowRun run = workflow_run(id);
  EXPECT_EQ(run.status, "completed") << run.status_summary.value_or("");
  ASSERT_EQ(run.node_runs.size(), 1u);
  EXPECT_EQ(run.node_runs[0].used_cli, "claude");
  EXPECT_EQ(read_file(side_file()), kHostSide);
  EXPECT_FALSE(host_->started_here()) << read_file(host_->trace());
  EXPECT_FALSE(host_->git_ran_here_in(folder_));
}

// A run and a node of the unreachable workspace end with ssh's reason well
// inside the round's limit; no CLI ran anywhere and the folder stays empty.
TEST_F(SshWorkspaceRuns, AnUnreachableHostFailsTheRunAndTheNodeWithSshsWords) {
  const std::string marker = "Mark the side, if you can.";
  start_on_host(script_marking(marker, shell_call({"claude", "Bash", "command"})));
  const auto started = std::chrono::steady_clock::now();
  const std::string id = plant_on("unreachable", "claude", marker);
  qa::run_automation_run(context(), id);
  const std::string flow = plant_workflow_on("unreachable", marker);
  qa::run_workflow_run(qa::workflow_engine_context(*store_, nullptr), flow);
  EXPECT_LT(std::chrono::steady_clock::now() - started, half_of(std::chrono::milliseconds(kRoundLimitMs)));

  const qa::AutomationRun run = run_of(id);
  EXPECT_EQ(run.status, "failed");
  EXPECT_NE(run.goals[0].result_summary.value_or("").find(refused()), std::string::npos)
      << run.goals[0].result_summary.value_or("");
  const qa::AutomationWorkflowRun node = workflow_run(flow);
  EXPECT_EQ(node.status, "failed");
  ASSERT_EQ(node.node_runs.size(), 1u);
  ASSERT_TRUE(node.node_runs[0].automation_run_id);
  const qa::AutomationRun child = run_of(*node.node_runs[0].automation_run_id);
  ASSERT_EQ(child.goals.size(), 1u);
  EXPECT_NE(child.goals.at(0).result_summary.value_or("").find(refused()), std::string::npos)
      << child.goals.at(0).result_summary.value_or("");

  EXPECT_TRUE(fake_->model_requests("anthropic").empty());
  EXPECT_FALSE(host_->started_here()) << read_file(host_->trace());
  EXPECT_FALSE(host_->git_ran_here_in(folder_));
  EXPECT_TRUE(fs::is_empty(folder_));
}

// Orchestration runs on this machine only: an auto round of the SSH workspace
// says so in its reply, and neither the planner nor a step was asked anything
// (the round's judge still runs, on the host, as every judge does).
TEST_F(SshWorkspaceRuns, AnAutoRoundOnTheHostIsRefusedBeforeAnyCliStarts) {
  start_on_host({{"default", {{"text", "Done."}}}});
  const std::string id = plant_on("on-host", "auto", "Plan and write side.txt.");
  qa::run_automation_run(context(), id);
  const qa::AutomationRun run = run_of(id);
  EXPECT_NE(run.status, "completed");
  const auto messages = tab_messages(run);
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[1].content, quarrow::orchestration::kOrchestrationLocalOnly);
  EXPECT_EQ(requests_with("You are the orchestration planner."), 0u);
  EXPECT_EQ(requests_with("You are executing one step"), 0u);
  EXPECT_FALSE(host_->started_here());
}

}  // namespace
