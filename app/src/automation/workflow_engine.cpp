/*
 * Walks one workflow run through its nodes: each pass picks the current node, runs it as a child
 * automation run with a single goal, and follows the edge that fits the child's end. Progress
 * lives in the shared workflow-run list and is looked up again by id after each lock, so a cancel
 * made while a child runs is noticed when that child ends. Between locks a pass works on copies.
 * The walk stops when no edge fits, on a pause, on a cancel or on an error.
 */
#include "automation/internal/workflow_engine.hpp"

#include <utility>

#include "automation/event_log.hpp"
#include "automation/internal/list_commands.hpp"
#include "automation/internal/run_chat_records.hpp"
#include "automation/internal/run_engine.hpp"
#include "automation/internal/workflow_reports.hpp"
#include "automation/rule_profile.hpp"
#include "automation/run_builders.hpp"
#include "automation/store_files.hpp"
#include "automation/time_stamps.hpp"
#include "core/app_store.hpp"
#include "platform/poison_mutex.hpp"
#include "records/record_helpers.hpp"
#include "storage/store_answers.hpp"

namespace quarrow::automation {

namespace {

std::string quoted(const std::string& text) { return "`" + text + "`"; }
using records::trim_unicode_whitespace;

AutomationWorkflowNodeRun* find_node_run(AutomationWorkflowRun& run, const std::string& node_id) {
  for (auto& node_run : run.node_runs)
    if (node_run.node_id == node_id) return &node_run;
  return nullptr;
}

const AutomationWorkflowNode* find_node(const AutomationWorkflow& workflow, const std::string& node_id) {
  for (const auto& node : workflow.nodes)
    if (node.id == node_id) return &node;
  return nullptr;
}

// Any value but "inherit" is returned unchecked. The fallback is not resolved further: a default
// of "inherit" would come back as "inherit".
std::string effective(const std::string& own, const std::string& fallback) {
  return own == "inherit" ? fallback : own;
}

// A cancelled child takes the "fail" edge just as a failed one does. Any other status, such as
// "paused", gives none, and then no edge can fit.
std::optional<std::string> branch_of(const std::string& status) {
  if (status == "completed") return "success";
  if (status == "failed" || status == "cancelled") return "fail";
  return std::nullopt;
}

// The goal with the lowest position speaks for the child. The strict comparison keeps the earlier
// one on a tie: positions 2, 1, 1 give the second goal. The result is null without goals and
// otherwise points into `child`, so it is valid only as long as that run lives and its goal list
// is unchanged.
const AutomationGoal* report_goal(const AutomationRun& child) {
  const AutomationGoal* found = nullptr;
  for (const auto& goal : child.goals)
    if (!found || goal.position < found->position) found = &goal;
  return found;
}

// The first text that is set wins. Only its presence is tested, so a status summary that is set
// but empty still hides the texts after it.
std::string node_summary(const AutomationRun& child, const AutomationGoal* goal) {
  if (child.status_summary) return *child.status_summary;
  if (goal && goal->requires_attention_reason) return *goal->requires_attention_reason;
  if (child.summary) return *child.summary;
  return "The node run finished.";
}

// The CLI that last owned the goal comes before the goal's own mode, since under "auto" the mode
// names no CLI. With neither, the caller looks up no session.
std::optional<std::string> session_cli(const AutomationGoal* goal) {
  if (!goal) return std::nullopt;
  if (goal->last_owner_cli) return goal->last_owner_cli;
  if (goal->execution_mode != "auto") return goal->execution_mode;
  return std::nullopt;
}

// The separator depends on the text gathered so far, so empty lines at the start vanish while
// later ones stay: "", "a", "", "b" gives "a", an empty line and "b".
std::string join_lines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const auto& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

// The caller must hold the list's lock. A refused save is not passed back, so the walk goes on
// with the list in memory.
void save_runs(const AutomationWorkflowRunList& list) {
  storage::logged_refusal("the workflow runs", save_automation_workflow_runs(list.runs));
}

// Copies taken under the locks, so a child can run for a long time without either list being held.
// An edit of the workflow made meanwhile does not change which edge this pass follows; the next
// pass reads the definition anew.
struct NodeStart {
  AutomationWorkflow workflow;
  AutomationWorkflowNode node;
  AutomationWorkflowRun run;
};

enum class Pass { Continue, End };

// Keeps nothing between passes but the run's id; the place in the workflow is read from the stored
// run each time. The context is held by reference and must outlive the walk.
class Walk {
 public:
  Walk(const WorkflowEngineContext& context, std::string id) : context_(context), id_(std::move(id)) {}

  void run() {
    // Each turn runs one node. Nothing here caps the number of turns, so an end depends on the
    // workflow's edges forming no loop.
    while (pass() == Pass::Continue) {
    }
  }

 private:
  // Step 1; none when the walk ends here.
  std::optional<NodeStart> start_node() {
    // The workflow list is locked before the run list, and both stay locked to the end of this
    // method. Code that needs both must keep this order, or two threads could wait for each other.
    auto workflows = context_.workflows->lock();
    if (!workflows) return std::nullopt;
    auto runs = context_.workflow_runs->lock();
    if (!runs) return std::nullopt;
    AutomationWorkflowRun* run = item_by_id((**runs).runs, id_);
    if (!run) return std::nullopt;
    // The run may have ended since the last pass, and it must not be set back to "running" below.
    // "paused" is not among these, so a walk started on a paused run takes it up again.
    if (run->status == "failed" || run->status == "cancelled" || run->status == "completed") {
      save_runs(**runs);
      return std::nullopt;
    }
    const AutomationWorkflow* workflow = nullptr;
    for (const auto& w : (*workflows)->workflows)
      if (w.id == run->workflow_id) {
        workflow = &w;
        break;
      }
    if (!workflow) {
      definition_end(**runs, *run, "The workflow definition no longer exists.");
      return std::nullopt;
    }
    // A run that has not moved yet has no current node and begins at its entry. A pause leaves the
    // paused node here, so going on runs that node again with a new child.
    const std::string node_id = run->current_node_id.value_or(run->entry_node_id);
    const AutomationWorkflowNode* node = find_node(*workflow, node_id);
    if (!node) {
      definition_end(**runs, *run, "The next workflow node definition is missing.");
      return std::nullopt;
    }
    NodeStart start{*workflow, *node, {}};
    const std::string now = now_time_stamp();
    run->status = "running";
    // Set once: a run taken up after a pause keeps its first start time.
    if (!run->started_at) run->started_at = now;
    run->updated_at = now;
    run->status_summary = "Running workflow node " + quoted(node->label) + ".";
    // A run without a record for this node still goes on; only the record's update is left out.
    if (AutomationWorkflowNodeRun* node_run = find_node_run(*run, node->id)) {
      node_run->status = "running";
      node_run->status_summary = "Executing linked automation job.";
      if (!node_run->started_at) node_run->started_at = now;
      node_run->updated_at = now;
    }
    push_workflow_event(*run, node->id, "info", "Workflow node started",
                        "Running node " + quoted(node->label) + ".");
    // Copied after the changes above, so the log message and the child are made from the run as it
    // is saved here, not from its earlier state.
    start.run = *run;
    save_runs(**runs);
    return start;
  }

  // Called with both lists locked, and `run` must be an element of `list`, or the save would miss
  // the changes. The report is made under those locks too, so it must not take either of them
  // again. Node records stay as they are, because no node was started.
  void definition_end(AutomationWorkflowRunList& list, AutomationWorkflowRun& run, const std::string& text) {
    const std::string now = now_time_stamp();
    run.status = "failed";
    run.status_summary = text;
    run.completed_at = now;
    run.updated_at = now;
    const AutomationWorkflowRun copy = run;
    save_runs(list);
    report_workflow_definition_missing(context_, copy);
  }

  // For a child that could not be stored or found again. This ends the run at once, without
  // looking for a "fail" edge as a child that ran and failed would. It locks the workflow-run list
  // itself, so it must be called without that lock.
  void node_error_end(const NodeStart& start, const std::string& error) {
    auto runs = context_.workflow_runs->lock();
    if (!runs) return;
    AutomationWorkflowRun* run = item_by_id((**runs).runs, id_);
    if (!run) return;
    const std::string now = now_time_stamp();
    run->status = "failed";
    run->status_summary = error;
    run->completed_at = now;
    run->updated_at = now;
    if (AutomationWorkflowNodeRun* node_run = find_node_run(*run, start.node.id)) {
      node_run->status = "failed";
      node_run->branch_result = "fail";
      node_run->status_summary = error;
      node_run->completed_at = now;
      node_run->updated_at = now;
    }
    push_workflow_event(*run, start.node.id, "error", "Workflow node failed", error);
    const AutomationWorkflowRun copy = *run;
    save_runs(**runs);
    storage::logged_refusal(
        "the workflow's log message",
        append_workflow_log_message(
            context_.run.storage, copy, start.node.id, std::nullopt,
            join_lines({"=== 节点结束 ===", "节点：" + start.node.label, "结果：失败", "原因：" + error})));
    report_workflow_node_error(context_, copy, error);
  }

  AutomationRun build_child(const NodeStart& start) {
    // Mode and permission are resolved when the child is made, from the definition copied at the
    // start of this pass.
    const std::string mode = effective(start.node.execution_mode, start.workflow.default_execution_mode);
    CreateAutomationRunRequest request;
    request.workspace_id = start.workflow.workspace_id;
    request.project_root = start.workflow.project_root;
    request.project_name = start.workflow.project_name;
    request.scheduled_start_at = now_time_stamp();
    request.rule_profile_id = std::string(kDefaultRuleProfileId);
    AutomationGoalDraft goal;
    goal.title = start.node.label;
    goal.goal = start.node.goal;
    goal.expected_outcome = start.node.expected_outcome;
    goal.execution_mode = mode;
    AutomationGoalRuleConfig rules;
    rules.max_rounds_per_goal = 1;
    rules.max_consecutive_failures = 1;
    rules.max_no_progress_rounds = 0;
    goal.rule_config = rules;
    request.goals.push_back(std::move(goal));

    AutomationRun child = create_draft_or_scheduled_run(std::move(request));
    child.job_name = start.node.label;
    child.trigger_source = "workflow";
    child.workflow_run_id = start.run.id;
    child.workflow_node_id = start.node.id;
    child.permission_profile =
        effective(start.node.permission_profile, start.workflow.default_permission_profile);
    // Set after the builder has returned, so the child is "scheduled" with a start time of now,
    // whatever the builder chose.
    child.scheduled_start_at = now_time_stamp();
    child.status = "scheduled";
    if (!child.goals.empty())
      child.goals.front().synthetic_terminal_tab_id = start.run.shared_terminal_tab_id;
    push_automation_event(child, std::nullopt, "info", "Workflow node started",
                          "Started from workflow " + quoted(start.run.workflow_name) + " node " +
                              quoted(start.node.label) + ".");
    return child;
  }

  // The order matters: the child must be in the run list before it is run, because the run engine
  // gets only its id, and its end can be read back only after that call returns.
  Pass pass() {
    auto started = start_node();
    if (!started) return Pass::End;
    const NodeStart& start = *started;
    storage::logged_refusal(
        "the workflow's log message",
        append_workflow_log_message(
            context_.run.storage, start.run, start.node.id, std::nullopt,
            join_lines({"=== 节点开始 ===", "节点：" + start.node.label,
                        "任务目标：" + trim_unicode_whitespace(start.node.goal),
                        "预期交付：" + trim_unicode_whitespace(start.node.expected_outcome)})));

    AutomationRun child = build_child(start);
    std::optional<std::string> error;
    {
      // The inner block frees the child-run list before node_error_end locks the workflow-run
      // list, so these two locks are not nested. The same holds for the block after the run.
      auto runs = context_.run.runs->lock();
      if (!runs) {
        error = kPoisonedLock;
      } else {
        (*runs)->runs.insert((*runs)->runs.begin(), child);
        // On a failed save the child stays in the list held in memory.
        if (auto saved = save_automation_runs((*runs)->runs); !saved) error = saved.error();
      }
    }
    if (error) {
      node_error_end(start, *error);
      return Pass::End;
    }

    // The id is listed as active just for the length of the call below. If the set's lock cannot
    // be taken, the child runs without being listed.
    if (auto active = context_.run.active_runs->lock()) (*active)->ids.insert(child.id);
    run_automation_run(context_.run, child.id);
    if (auto active = context_.run.active_runs->lock()) (*active)->ids.erase(child.id);

    // `child` is still the copy from before the run, so the end state is fetched from the list by
    // id and copied out under the lock.
    std::optional<AutomationRun> end;
    {
      auto runs = context_.run.runs->lock();
      if (!runs) {
        error = kPoisonedLock;
      } else {
        for (const auto& run : (*runs)->runs)
          if (run.id == child.id) {
            end = run;
            break;
          }
        if (!end) error = "Workflow child automation run not found after execution.";
      }
    }
    if (error) {
      node_error_end(start, *error);
      return Pass::End;
    }
    return node_end(start, *end);
  }

  Pass node_end(const NodeStart& start, const AutomationRun& child) {
    std::optional<AutomationWorkflowRun> finished = record_node_end(start, child);
    if (!finished) return Pass::Continue;
    // The empty id is the mark for an end without a report, so a stored run must have an id. A
    // finished run is reported only after record_node_end has returned and freed the list.
    if (finished->id.empty()) return Pass::End;
    report_workflow_finished(context_, *finished);
    return Pass::End;
  }

  // The node end under the workflow-run list's lock: none when the walk goes
  // on; a run without id when it ends unreported (or already reported); else
  // the end copy for the finished report.
  std::optional<AutomationWorkflowRun> record_node_end(const NodeStart& start, const AutomationRun& child) {
    const AutomationWorkflowRun ended_silently;
    const AutomationGoal* goal = report_goal(child);
    const auto branch = branch_of(child.status);
    const std::string summary = node_summary(child, goal);
    std::optional<records::AgentTransportSession> session;
    // Looked up before the workflow-run list is locked, so the list is not held during the storage
    // access.
    if (auto cli = session_cli(goal))
      session = resumable_session_from_kernel(context_.run.storage, start.run.shared_terminal_tab_id, *cli);
    std::optional<std::string> next_id;
    if (branch)
      for (const auto& edge : start.workflow.edges)
        if (edge.from_node_id == start.node.id && edge.on == *branch) {
          next_id = edge.to_node_id;
          break;
        }
    // An edge may name a node that the definition lacks. Then `next` is null although next_id is
    // set: the run still moves on, and the next pass ends it with the sentence about the missing
    // definition unless the node has been added by then.
    const AutomationWorkflowNode* next = next_id ? find_node(start.workflow, *next_id) : nullptr;
    const std::string& label = start.node.label;

    auto runs = context_.workflow_runs->lock();
    if (!runs) return ended_silently;
    AutomationWorkflowRun* run = item_by_id((**runs).runs, id_);
    if (!run) return ended_silently;
    const std::string now = now_time_stamp();
    // Filled in before the cancel check below, so a cancelled run still shows how its last node
    // ended and which session it used.
    if (AutomationWorkflowNodeRun* node_run = find_node_run(*run, start.node.id)) {
      node_run->automation_run_id = child.id;
      node_run->status = child.status;
      node_run->branch_result = branch;
      node_run->used_cli = goal ? goal->last_owner_cli : std::nullopt;
      // Written without a session too, which clears a reference left by an earlier child of the
      // same node.
      node_run->transport_session =
          session ? std::optional(workflow_cli_session_ref_from_transport_session(*session)) : std::nullopt;
      node_run->status_summary = summary;
      node_run->completed_at = now;
      node_run->updated_at = now;
    }
    if (session) {
      auto ref = workflow_cli_session_ref_from_transport_session(*session);
      // Keeps one reference per CLI: with entries for A and B, a new session of A replaces the
      // first entry in place, while one of C is added at the end.
      bool replaced = false;
      for (auto& entry : run->cli_sessions)
        if (entry.cli_id == ref.cli_id) {
          entry = ref;
          replaced = true;
          break;
        }
      if (!replaced) run->cli_sessions.push_back(std::move(ref));
    }
    if (run->status == "cancelled") {
      // The cancel already said what happened; no node follows and nothing is reported.
      save_runs(**runs);
      return ended_silently;
    }
    // This must come before the edge logic: a pause has no branch and so no next node, and would
    // otherwise end the run as failed.
    if (child.status == "paused") {
      run->current_node_id = start.node.id;
      run->status = "paused";
      run->status_summary = summary;
      run->updated_at = now;
      push_workflow_event(*run, start.node.id, "warning", "Workflow paused", summary);
      const AutomationWorkflowRun copy = *run;
      save_runs(**runs);
      storage::logged_refusal("the workflow's log message",
                              append_workflow_log_message(
                                  context_.run.storage, copy, start.node.id, child.id,
                                  join_lines({"=== 节点暂停 ===", "节点：" + label, "原因：" + summary})));
      report_workflow_paused(context_, copy, summary);
      return ended_silently;
    }

    // The run is over when no edge fits, whatever the node's result. A failed node with a "fail"
    // edge does not fail the run: if A fails and leads to B, the run stays "running", and if B
    // then succeeds with no edge after it, the run ends as "completed".
    const bool finished = !next_id;
    if (!finished) {
      run->current_node_id = next_id;
      run->status = "running";
      if (next && branch == "success")
        run->status_summary =
            "Node " + quoted(label) + " completed. Continuing to " + quoted(next->label) + ".";
      else if (next)
        run->status_summary = "Node " + quoted(label) + " failed. Routing to " + quoted(next->label) + ".";
      else
        run->status_summary = summarize_workflow_node_counts(run->node_runs);
      if (branch == "success")
        push_workflow_event(*run, start.node.id, "success", "Workflow node completed", *run->status_summary);
      else
        push_workflow_event(*run, start.node.id, "warning", "Workflow node failed", *run->status_summary);
    } else {
      run->current_node_id.reset();
      run->completed_at = now;
      // Only the last node's result decides here. An empty branch is not equal to "success", so a
      // child that ended with neither result also makes the run "failed".
      if (branch == "success") {
        run->status = "completed";
        run->status_summary = "Workflow completed successfully.";
        push_workflow_event(*run, start.node.id, "success", "Workflow completed",
                            "The final workflow node completed successfully.");
      } else {
        run->status = "failed";
        run->status_summary = "Workflow stopped after " + quoted(label) + " failed.";
        push_workflow_event(*run, start.node.id, "error", "Workflow failed", *run->status_summary);
      }
    }
    run->updated_at = now;
    // Taken after the last change, because the log message and the finished report use the copy,
    // the latter once the lock is gone.
    const AutomationWorkflowRun copy = *run;
    save_runs(**runs);
    const std::string ending =
        next ? "下一节点：" + next->label
             : std::string("工作流状态：") + (copy.status == "completed" ? "已完成" : "已结束");
    storage::logged_refusal("the workflow's log message",
                            append_workflow_log_message(
                                context_.run.storage, copy, start.node.id, child.id,
                                join_lines({"=== 节点结束 ===", "节点：" + label,
                                            std::string("结果：") + (branch == "success" ? "通过" : "失败"),
                                            "说明：" + summary, ending})));
    if (finished) return copy;
    return std::nullopt;
  }

  const WorkflowEngineContext& context_;
  std::string id_;
};

}  // namespace

WorkflowEngineContext workflow_engine_context(const core::AppStore& store, EventSinkPtr app) {
  WorkflowEngineContext context;
  context.run = run_engine_context(store, std::move(app));
  context.workflows = store.part<AutomationWorkflowList>();
  context.workflow_runs = store.part<AutomationWorkflowRunList>();
  context.active_workflow_runs = store.part<ActiveWorkflowRunIds>();
  return context;
}

// Works on the calling thread and returns when the walk has stopped. It does not enter the run in
// active_workflow_runs. Two calls for one id must not overlap, as both walks would start the same
// node.
void run_workflow_run(const WorkflowEngineContext& context, const std::string& workflow_run_id) {
  Walk(context, workflow_run_id).run();
}

}  // namespace quarrow::automation
