// What a restart leaves behind: runs and goals that were in progress go back to
// the queue, running workflow runs fail with their unfinished node runs and the
// runs of those nodes, and records holding only the legacy status word get the
// matching axes.

#include "automation/restart_recovery.hpp"

#include <gtest/gtest.h>

#include "automation/time_stamps.hpp"
#include "store_fixtures.hpp"

namespace {

namespace qa = quarrow::automation;
using quarrow_test::stored_run;
using quarrow_test::stored_workflow_run;

// Feeds stored records through the two restart recovery functions, which change their vectors in
// place, and compares the result with the records as they were. Axes gathers the status word and
// its four companion fields, so that one comparison covers a whole state of a run or a goal. The
// workflow pass comes first: it returns the ids of what it failed, and the pass over the runs
// takes them to decide which runs fail and which are queued again. Several tests run a pass twice,
// since a second start must change nothing.
struct Axes {
  std::string status, lifecycle, outcome, attention, resolution;
  bool operator==(const Axes&) const = default;
};

// Runs and goals share these five member names, so one template reads both.
template <class R>
Axes axes(const R& r) {
  return {r.status, r.lifecycle_status, r.outcome_status, r.attention_status, r.resolution_code};
}

// Lets a failed comparison print the five values. It has to stay in the namespace of Axes, where
// googletest finds it by argument-dependent lookup.
std::ostream& operator<<(std::ostream& os, const Axes& a) {
  return os << a.status << "/" << a.lifecycle << "/" << a.outcome << "/" << a.attention << "/"
            << a.resolution;
}

// As a record reads when its file has only the status word.
template <class R>
void make_legacy(R& r, const std::string& status) {
  // The other four fields get the same starting values whatever the word is, so a "completed"
  // record still says "queued" as its lifecycle. LegacyStatusWordsGetTheirAxes expects recovery to
  // settle that mismatch.
  r.status = status;
  r.lifecycle_status = "queued";
  r.outcome_status = "unknown";
  r.attention_status = "none";
  r.resolution_code = "not_evaluated";
}

// Covers both in-progress states at once: the run is running and its first goal is validating, and
// both must return to the queue with one shared time stamp.
TEST(RestartRecovery, ARunningRunAndAValidatingGoalAreQueuedAgain) {
  qa::AutomationRun run = stored_run("running");
  run.lifecycle_status = "running";
  run.goals[0].status = "validating";
  run.goals[0].lifecycle_status = "validating";
  // A reason left from before the restart, which must be cleared together with the attention
  // state.
  run.goals[0].requires_attention_reason = "earlier";
  // The fixture may bring events of its own, so the test counts from here and expects exactly one
  // more.
  const std::size_t events_before = run.events.size();
  std::vector<qa::AutomationRun> runs{run};

  qa::recover_interrupted_runs(runs);

  const qa::AutomationRun& back = runs[0];
  EXPECT_EQ(axes(back), (Axes{"scheduled", "queued", "unknown", "none", "scheduled"}));
  EXPECT_EQ(back.status_summary, "Re-queued after app restart.");
  ASSERT_TRUE(back.scheduled_start_at);
  // The new start time is the moment of recovery itself, so the run is due at once and does not
  // keep an earlier schedule.
  EXPECT_EQ(*back.scheduled_start_at, back.updated_at);
  EXPECT_TRUE(back.updated_at.ends_with("+00:00")) << back.updated_at;
  ASSERT_EQ(back.events.size(), events_before + 1);
  // New events go to the front of the list, so index 0 is the one that recovery added.
  EXPECT_EQ(back.events[0].title, "Host restarted");
  EXPECT_EQ(back.events[0].level, "warning");
  EXPECT_EQ(back.events[0].detail,
            "The app restarted while this run was active. Pending goals were re-queued.");
  EXPECT_FALSE(back.events[0].goal_id);

  const qa::AutomationGoal& goal = back.goals[0];
  EXPECT_EQ(axes(goal), (Axes{"queued", "queued", "unknown", "none", "scheduled"}));
  EXPECT_EQ(goal.status_summary, "Re-queued after app restart.");
  EXPECT_FALSE(goal.requires_attention_reason);
  EXPECT_EQ(goal.updated_at, back.updated_at);
  // The goal's return to the queue gets no event of its own; the single event of the run speaks
  // for its goals.
  for (const auto& e : back.events) EXPECT_NE(e.goal_id, std::optional<std::string>(goal.id));

  // Nothing is in progress any more: a second pass changes nothing.
  std::vector<qa::AutomationRun> again = runs;
  // Whole records are compared, so a second pass may not even renew updated_at.
  qa::recover_interrupted_runs(again);
  EXPECT_EQ(again, runs);
}

// Either field is enough to re-queue a run. The lifecycle is trimmed and compared without case, so
// " Running " and "Validating" count, even beside "paused" or "completed". The status must be
// exactly "running", so "Running" with a stopped lifecycle is left out.
TEST(RestartRecovery, TheLifecycleWordIsNormalisedTheStatusWordIsNot) {
  struct Case {
    const char* status;
    const char* lifecycle;
    bool requeued;
  } cases[] = {
      {"paused", " Running ", true},
      {"Running", "stopped", false},
      {"running", "finished", true},
      {"completed", "Validating", true},
  };
  for (const Case& c : cases) {
    qa::AutomationRun run = stored_run(c.status);
    run.lifecycle_status = c.lifecycle;
    // No row of this table is a bare legacy record, because those have "none" here. A run waiting
    // for a person is still queued again if it was in progress.
    run.attention_status = "waiting_human";
    std::vector<qa::AutomationRun> runs{run};
    qa::recover_interrupted_runs(runs);
    // A re-queue shows in two things together, the status "scheduled" and exactly one new event.
    EXPECT_EQ(runs[0].status == "scheduled" && runs[0].events.size() == run.events.size() + 1, c.requeued)
        << c.status << " / " << c.lifecycle << " -> " << axes(runs[0]);
  }
}

// Only the queue words differ between run and goal: "queued" and "scheduled" both become
// "scheduled" on a run and "queued" on a goal. "paused" and "cancelled" both end as stopped, but
// only the paused one waits for a person.
TEST(RestartRecovery, LegacyStatusWordsGetTheirAxes) {
  struct Case {
    const char* word;
    Axes run;   // the run holding only that word
    Axes goal;  // a goal holding only that word
  } cases[] = {
      {"completed",
       {"completed", "finished", "success", "none", "objective_checks_passed"},
       {"completed", "finished", "success", "none", "objective_checks_passed"}},
      {"failed",
       {"failed", "finished", "failed", "none", "runtime_error"},
       {"failed", "finished", "failed", "none", "runtime_error"}},
      {"paused",
       {"paused", "stopped", "unknown", "waiting_human", "manual_pause_requested"},
       {"paused", "stopped", "unknown", "waiting_human", "manual_pause_requested"}},
      {"cancelled",
       {"cancelled", "stopped", "unknown", "none", "cancelled"},
       {"cancelled", "stopped", "unknown", "none", "cancelled"}},
      {"queued",
       {"scheduled", "queued", "unknown", "none", "not_evaluated"},
       {"queued", "queued", "unknown", "none", "not_evaluated"}},
      {"scheduled",
       {"scheduled", "queued", "unknown", "none", "not_evaluated"},
       {"queued", "queued", "unknown", "none", "not_evaluated"}},
  };
  for (const Case& c : cases) {
    qa::AutomationRun run = stored_run("queued");
    // The run and its first goal get the same word, so one pass checks both columns of the table.
    make_legacy(run, c.word);
    make_legacy(run.goals[0], c.word);
    // The vector holds a copy, so run keeps the earlier events and times for the comparisons
    // below.
    std::vector<qa::AutomationRun> runs{run};
    qa::recover_interrupted_runs(runs);
    EXPECT_EQ(axes(runs[0]), c.run) << c.word;
    EXPECT_EQ(axes(runs[0].goals[0]), c.goal) << c.word;
    // A migration is no event and no new time.
    EXPECT_EQ(runs[0].events, run.events) << c.word;
    EXPECT_EQ(runs[0].updated_at, run.updated_at) << c.word;
    EXPECT_EQ(runs[0].goals[0].updated_at, run.goals[0].updated_at) << c.word;
  }
}

// The mode is trimmed and lowercased, so " Gemini " becomes "gemini", and a word that is not known
// becomes "auto". The run has the status "completed", so the clean-up is not limited to runs that
// go back to the queue.
TEST(RestartRecovery, GoalExecutionModesAreNormalised) {
  qa::AutomationRun run = stored_run("completed");
  run.goals[0].execution_mode = " Gemini ";
  run.goals[1].execution_mode = "turbo";
  std::vector<qa::AutomationRun> runs{run};
  qa::recover_interrupted_runs(runs);
  EXPECT_EQ(runs[0].goals[0].execution_mode, "gemini");
  EXPECT_EQ(runs[0].goals[1].execution_mode, "auto");
}

// Builds a stored workflow run with one node run for each given status, in that order and with ids
// counted from node-run-0. An empty list gives a run without node runs. A draft that is refused
// throws at value().
qa::AutomationWorkflowRun workflow_run_with_nodes(const std::string& status,
                                                  std::vector<std::string> node_statuses) {
  qa::AutomationWorkflow workflow =
      qa::create_workflow_from_draft(quarrow_test::workflow_draft("Nightly")).value();
  qa::AutomationWorkflowRun run = stored_workflow_run(workflow, status);
  // The first node run serves as the pattern for all of them, so it has to be copied before the
  // list is cleared. at(0) throws if the fixture has none.
  qa::AutomationWorkflowNodeRun node = run.node_runs.at(0);
  run.node_runs.clear();
  for (std::size_t i = 0; i < node_statuses.size(); ++i) {
    node.id = "node-run-" + std::to_string(i);
    node.status = node_statuses[i];
    run.node_runs.push_back(node);
  }
  return run;
}

// The three nodes cover one in progress, one not yet started and one already done; the first two
// must fail and the third must stay as it is.
TEST(RestartRecovery, ARunningWorkflowRunFailsWithItsUnfinishedNodes) {
  qa::AutomationWorkflowRun run = workflow_run_with_nodes("running", {"running", "queued", "completed"});
  run.current_node_id = "a";
  const std::size_t events_before = run.events.size();
  std::vector<qa::AutomationWorkflowRun> runs{run};

  qa::recover_interrupted_workflow_runs(runs);

  const auto& back = runs[0];
  const char* text = "The app restarted while this workflow was active. Re-run it from the workflow page.";
  EXPECT_EQ(back.status, "failed");
  EXPECT_EQ(back.status_summary, text);
  ASSERT_TRUE(back.completed_at);
  // One time stamp serves the whole recovery: completed_at, updated_at, the event and the failed
  // node runs all carry it.
  EXPECT_EQ(*back.completed_at, back.updated_at);
  ASSERT_EQ(back.events.size(), events_before + 1);
  const qa::AutomationEvent& event = back.events[0];
  EXPECT_TRUE(event.id.starts_with("wf-event-")) << event.id;
  EXPECT_EQ(event.run_id, back.id);
  // A workflow event has no field of its own for the node, so goal_id carries the current node's
  // id.
  EXPECT_EQ(event.goal_id, std::optional<std::string>("a"));
  EXPECT_EQ(event.level, "warning");
  EXPECT_EQ(event.title, "Host restarted");
  EXPECT_EQ(event.detail, text);
  EXPECT_EQ(event.created_at, back.updated_at);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(back.node_runs[i].status, "failed");
    // The branch result is set along with the status, so an unfinished node does not stay without
    // an outcome.
    EXPECT_EQ(back.node_runs[i].branch_result, std::optional<std::string>("fail"));
    EXPECT_EQ(back.node_runs[i].status_summary,
              "The host restarted before this node finished. Re-run the workflow to continue.");
    EXPECT_EQ(back.node_runs[i].completed_at, back.completed_at);
  }
  // A node that ended before the restart keeps its result, summary and times; the whole record is
  // compared.
  EXPECT_EQ(back.node_runs[2], run.node_runs[2]);

  std::vector<qa::AutomationWorkflowRun> again = runs;
  // The run is now "failed" and so are its open nodes, so the second pass adds neither an event
  // nor a new time.
  qa::recover_interrupted_workflow_runs(again);
  EXPECT_EQ(again, runs);
}

TEST(RestartRecovery, WorkflowRunsInOtherStates) {
  // Already failed: its queued node fails too, with no event.
  qa::AutomationWorkflowRun failed = workflow_run_with_nodes("failed", {"queued"});
  // Paused or scheduled: left as they are.
  qa::AutomationWorkflowRun paused = workflow_run_with_nodes("paused", {"running"});
  qa::AutomationWorkflowRun scheduled = workflow_run_with_nodes("scheduled", {"queued"});
  // Running without a current node: its event names none.
  qa::AutomationWorkflowRun no_node = workflow_run_with_nodes("running", {});
  no_node.current_node_id.reset();
  // The checks below go by this order: 0 failed, 1 paused, 2 scheduled, 3 without a current node.
  std::vector<qa::AutomationWorkflowRun> runs{failed, paused, scheduled, no_node};

  qa::recover_interrupted_workflow_runs(runs);

  // The event marks the change of a run from running to failed. This run had failed before, so
  // only its leftover node is closed.
  EXPECT_EQ(runs[0].events, failed.events);
  EXPECT_EQ(runs[0].node_runs[0].status, "failed");
  EXPECT_EQ(runs[0].node_runs[0].branch_result, std::optional<std::string>("fail"));
  // Even the node inside the paused run stays "running": nodes are closed only where the run
  // itself is failed.
  EXPECT_EQ(runs[1], paused);
  EXPECT_EQ(runs[2], scheduled);
  ASSERT_FALSE(runs[3].events.empty());
  EXPECT_EQ(runs[3].events[0].title, "Host restarted");
  EXPECT_FALSE(runs[3].events[0].goal_id);
}

TEST(RestartRecovery, TheWorkflowEventLogKeepsItsNewestEntries) {
  qa::AutomationWorkflowRun run = workflow_run_with_nodes("running", {});
  // Emptied first, so that the log holds exactly the 200 entries added below.
  run.events.clear();
  for (int i = 0; i < 200; ++i) {
    qa::AutomationEvent e;
    e.id = "wf-event-" + std::to_string(i);
    e.run_id = run.id;
    e.level = "info";
    e.title = "Step";
    e.created_at = "2026-01-01T00:00:00+00:00";
    run.events.push_back(e);
  }
  std::vector<qa::AutomationWorkflowRun> runs{run};
  qa::recover_interrupted_workflow_runs(runs);
  // The restart event goes in front of the 200 entries and makes 201, so one has to go. It is the
  // last one, wf-event-199: the new event plus entries 0 to 198 make 200 again.
  ASSERT_EQ(runs[0].events.size(), qa::kEventLogLimit);
  EXPECT_EQ(runs[0].events.front().title, "Host restarted");
  EXPECT_EQ(runs[0].events.back().id, "wf-event-198");
}

// The runs of a workflow run that the restart failed fail with it, however
// they are linked to it, unless they had already ended; a run of any other
// workflow run is queued again like a run of no workflow.
TEST(RestartRecovery, TheRunsOfAFailedWorkflowRunFailWithIt) {
  qa::AutomationWorkflowRun interrupted = workflow_run_with_nodes("running", {"running", "queued"});
  // The second way to link a run to a workflow run: the node run names it. The case "node-linked"
  // below has no workflow_run_id and can be found only through this.
  interrupted.node_runs[1].automation_run_id = "node-linked";
  qa::AutomationWorkflowRun waiting = workflow_run_with_nodes("scheduled", {"queued"});
  // Both workflow runs come from the same builder, so this one gets its own id to keep the links
  // of the cases apart.
  waiting.id = "wf-waiting";
  std::vector<qa::AutomationWorkflowRun> workflow_runs{interrupted, waiting};
  // This has to run before the runs are recovered, since the returned ids are the only word the
  // second pass gets about which workflow runs the restart failed.
  const qa::RestartFailedWorkflows failed = qa::recover_interrupted_workflow_runs(workflow_runs);

  const char* restarted =
      "The app restarted while this workflow was active. Re-run it from the workflow page.";
  const Axes failed_axes{"failed", "finished", "failed", "none", "runtime_error"};
  // The last field tells a re-queue from a mere migration: a legacy "queued" record gets
  // "not_evaluated" there, a run that was interrupted gets "scheduled".
  const Axes requeued_axes{"scheduled", "queued", "unknown", "none", "scheduled"};
  struct Case {
    const char* name;
    const char* status;
    const char* lifecycle;
    std::optional<std::string> workflow_run_id;
    const char* id;
    std::optional<Axes> want;  // nullopt: the run is left as it was
    const char* summary;
  } cases[] = {
      {"in progress", "running", "running", interrupted.id, "r1", failed_axes, restarted},
      {"validating", "running", "validating", interrupted.id, "r2", failed_axes, restarted},
      {"waiting to start", "scheduled", "queued", interrupted.id, "r3", failed_axes, restarted},
      {"named by its node run only", "running", "running", std::nullopt, "node-linked", failed_axes,
       restarted},
      {"paused", "paused", "stopped", interrupted.id, "r4", std::nullopt, nullptr},
      {"completed", "completed", "finished", interrupted.id, "r5", std::nullopt, nullptr},
      {"of a workflow run left waiting", "running", "running", waiting.id, "r6", requeued_axes,
       "Re-queued after app restart."},
      {"of no workflow run", "running", "running", std::nullopt, "r7", requeued_axes,
       "Re-queued after app restart."},
  };
  std::vector<qa::AutomationRun> runs;
  for (const Case& c : cases) {
    qa::AutomationRun run = stored_run(c.status, c.status == std::string("running") ? "running" : "queued");
    run.id = c.id;
    run.workflow_run_id = c.workflow_run_id;
    run.lifecycle_status = c.lifecycle;
    // A finished run gets its outcome and a stopped one its attention state. They are then
    // complete records and not bare status words, and recovery has nothing to fill in.
    if (c.lifecycle == std::string("finished")) run.outcome_status = "success";
    if (c.lifecycle == std::string("stopped")) run.attention_status = "waiting_human";
    run.goals[0].lifecycle_status = c.status == std::string("running") ? "running" : "queued";
    runs.push_back(run);
  }
  // The state before recovery: the untouched cases must equal it, and the others are measured
  // against its event counts.
  const std::vector<qa::AutomationRun> before = runs;

  qa::recover_interrupted_runs(runs, failed);

  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const qa::AutomationRun& run = runs[i];
    SCOPED_TRACE(c.name);
    if (!c.want) {
      // Comparing the whole record shows that a run which had ended, or was paused, gets no event,
      // no new time and no changed goal.
      EXPECT_EQ(run, before[i]) << axes(run);
      continue;
    }
    EXPECT_EQ(axes(run), *c.want);
    EXPECT_EQ(run.status_summary, std::optional<std::string>(c.summary));
    // One event per run, also for "r3", which had not started yet: its workflow run failed, so it
    // must not stay in the queue.
    ASSERT_EQ(run.events.size(), before[i].events.size() + 1);
    EXPECT_EQ(run.events[0].title, "Host restarted");
    EXPECT_EQ(run.events[0].level, "warning");
    // The re-queued runs are done here; the checks below hold only for runs that failed with their
    // workflow run.
    if (*c.want != failed_axes) continue;
    EXPECT_EQ(run.events[0].detail, restarted);
    // A failed run is over, so it gets a completion time, the same stamp as its last update.
    EXPECT_EQ(run.completed_at, std::optional<std::string>(run.updated_at));
    // Each goal of such a run fails, not just the first one, whose lifecycle the test set itself.
    for (const qa::AutomationGoal& goal : run.goals) {
      EXPECT_EQ(axes(goal), (Axes{"failed", "finished", "failed", "none", "runtime_error"})) << goal.goal;
      EXPECT_EQ(goal.status_summary, std::optional<std::string>(restarted));
    }
  }

  // A second start-up finds nothing the restart failed, and changes nothing.
  std::vector<qa::AutomationWorkflowRun> workflow_again = workflow_runs;
  // The workflow run is already "failed" by now, so it is not reported a second time and both id
  // lists are empty.
  const qa::RestartFailedWorkflows none = qa::recover_interrupted_workflow_runs(workflow_again);
  EXPECT_TRUE(none.workflow_run_ids.empty() && none.automation_run_ids.empty());
  std::vector<qa::AutomationRun> again = runs;
  // With empty lists the second pass could at most re-queue runs. It finds none in progress, as
  // each has failed, was paused, had completed or is already back in the queue.
  qa::recover_interrupted_runs(again, none);
  EXPECT_EQ(again, runs);
}

}  // namespace
