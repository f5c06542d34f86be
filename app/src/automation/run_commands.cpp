/*
 * Carries out the user's and the scheduler's commands on automation runs: create, trigger, start,
 * pause, resume, restart, cancel, list, show and delete. The shared state is the run list, which
 * is changed and saved under its lock. Steering commands go through one frame that finds the
 * target, applies a change, saves, and only then cleans up chats or starts a worker with the lock
 * released. New runs are put first in the list and taken out again if the save fails. Slow
 * follow-up work, such as ending agent turns or deleting conversations, also happens outside the
 * lock.
 */
#include "automation/run_commands.hpp"
#include "automation/internal/round_turns.hpp"

#include <algorithm>
#include <functional>

#include "automation/event_log.hpp"
#include "automation/internal/list_commands.hpp"
#include "automation/internal/store_parts.hpp"
#include "automation/listed_definitions.hpp"
#include "automation/run_builders.hpp"
#include "automation/run_context.hpp"
#include "automation/run_workers.hpp"
#include "automation/status_axes.hpp"
#include "automation/store_files.hpp"
#include "automation/time_stamps.hpp"
#include "core/workspace_sources.hpp"
#include "platform/ids.hpp"
#include "storage/message_store.hpp"
#include "storage/store_answers.hpp"
#include "storage/task_kernel.hpp"
#include "storage/terminal_state_store.hpp"

namespace quarrow::automation {
namespace {

constexpr const char* kRunNotFound = "Automation run not found.";

// Works for runs and goals alike, since both have these three fields; assigning {} puts each back
// to its empty value.
template <class R>
void clear_evidence(R& record) {
  record.objective_signals = {};
  record.judge_assessment = {};
  record.validation_result = {};
}

// Clears what earlier rounds left behind, but keeps the task itself, the rule config, the relevant
// files and the tab. A restart replaces the last two on its own. Status is not touched either, so
// callers set the status axes and sync separately.
void reset_goal_progress(AutomationGoal& goal) {
  clear_evidence(goal);
  goal.round_count = 0;
  goal.consecutive_failure_count = 0;
  goal.no_progress_rounds = 0;
  goal.last_owner_cli.reset();
  goal.result_summary.reset();
  goal.latest_progress_summary.reset();
  goal.next_instruction.reset();
  goal.requires_attention_reason.reset();
  goal.last_exit_code.reset();
  goal.started_at.reset();
  goal.completed_at.reset();
}

// Where a command acts: the run, and the goal for a goal command.
struct Target {
  // Both pointers lead into the locked run list. They hold only while that lock is held and no run
  // or goal is inserted or erased.
  AutomationRun* run = nullptr;
  AutomationGoal* goal = nullptr;
};
using Locate = std::function<Expected<Target>(std::vector<AutomationRun>&)>;
// Refuses with a text, or changes the target and pushes its event.
using Change = std::function<Status(Target&, const std::string& now)>;

// The id is captured by value, so the returned function does not depend on the caller's string
// staying alive. It leaves `goal` null, so a change used with it must not read t.goal.
Locate by_run(const std::string& run_id) {
  return [run_id](std::vector<AutomationRun>& runs) -> Expected<Target> {
    AutomationRun* run = item_by_id(runs, run_id);
    if (!run) return Error{kRunNotFound};
    return Target{run, nullptr};
  };
}

// Goal commands receive no run id, so the goals of all runs are searched and the owning run is
// returned with the match.
Locate by_goal(const std::string& goal_id) {
  return [goal_id](std::vector<AutomationRun>& runs) -> Expected<Target> {
    for (auto& run : runs)
      for (auto& goal : run.goals)
        if (goal.id == goal_id) return Target{&run, &goal};
    return Error{kGoalNotFound};
  };
}

// Tabs of goals that no other run, goal or workflow run uses any more.
std::vector<std::string> tabs_left_alone(core::AppStore& store, const std::vector<AutomationRun>& runs,
                                         std::vector<std::string> tabs) {
  // Drops from the candidates every tab still named by a goal in `runs`. With candidates A and B
  // and a goal still on B, only A remains. For the outcome to be right, `runs` must show the state
  // after the change, or the old run would hold on to its own tabs.
  std::erase_if(tabs, [&](const std::string& tab) {
    for (const auto& run : runs)
      for (const auto& goal : run.goals)
        if (goal.synthetic_terminal_tab_id == tab) return true;
    return false;
  });
  if (auto workflow_runs = store.part<AutomationWorkflowRunList>()->lock()) {
    // Workflow runs log into a shared tab, so a conversation one of them uses has to survive as
    // well.
    std::erase_if(tabs, [&](const std::string& tab) {
      for (const auto& run : (*workflow_runs)->runs)
        if (run.shared_terminal_tab_id == tab) return true;
      return false;
    });
  }
  return tabs;
}

// A conversation that cannot be removed does not fail the command: the refusal goes to
// logged_refusal and the loop carries on with the next tab.
void delete_tab_chats(core::AppStore& store, const std::vector<std::string>& tabs) {
  for (const auto& tab : tabs)
    storage::logged_refusal("the removal of a run's conversation",
                            storage::delete_chat_session_by_tab(store.storage, tab));
}

// The frame of every steering command. With `worker`, a failed save puts the
// run back as it was, so no run the user was told failed starts later.
Expected<AutomationRun> steer(core::AppStore& store, const EventSinkPtr& app, const Locate& locate,
                              const Change& change, bool worker,
                              std::vector<std::string>* dropped_tabs = nullptr) {
  AutomationRun answer;
  std::vector<std::string> tabs;
  {
    // The lock is held from the lookup through the save, so no other command can slip in between
    // the check of a status and the change based on it.
    auto list = store.part<AutomationRunList>()->lock();
    if (!list) return Error{list.error()};
    auto target = locate((*list)->runs);
    if (!target) return std::move(target).take_error();
    // Copied before the change because it serves twice: to put the run back, and to know the tab
    // ids a restart has since replaced.
    const AutomationRun before = *target->run;
    // A refusal returns without restoring anything, so a Change has to make all its checks before
    // it touches the target.
    if (auto changed = change(*target, now_time_stamp()); !changed) return Error{changed.error()};
    // The copy is taken under the lock; after the block the target pointers must no longer be
    // used.
    answer = *target->run;
    if (auto saved = save_automation_runs((*list)->runs); !saved) {
      if (worker) *target->run = before;
      return Error{saved.error()};
    }
    if (dropped_tabs) {
      for (const auto& goal : before.goals) tabs.push_back(goal.synthetic_terminal_tab_id);
    }
  }
  if (dropped_tabs) {
    // The list is read afresh after the save, so it already holds the new tab ids, and it is
    // copied so that this lock is gone before the workflow run list is locked and chats are
    // deleted.
    std::vector<AutomationRun> runs;
    if (auto list = store.part<AutomationRunList>()->lock()) runs = (*list)->runs;
    delete_tab_chats(store, tabs_left_alone(store, runs, std::move(tabs)));
  }
  // Comes last, so the worker finds the change saved and the old conversations already dealt with.
  if (worker) {
    if (auto started = start_automation_run_worker(store, app, answer.id); !started)
      return Error{started.error()};
  }
  return answer;
}

// One more than the highest number among the job's listed runs: 1, 2 and 5 give 6, and a job
// without numbered runs gives 1. The run must be inserted under the same lock hold, or two callers
// could get the same number.
std::uint64_t next_run_number(const std::vector<AutomationRun>& runs, const std::string& job_id) {
  std::uint64_t highest = 0;
  for (const auto& run : runs)
    if (run.job_id == job_id && run.run_number) highest = std::max(highest, *run.run_number);
  return highest + 1;
}

// Puts a new run first, saves the list and, for a run that is to start,
// starts its worker; a failed save takes the run out again.
Status insert_and_start(core::AppStore& store, const EventSinkPtr& app, const AutomationRun& run,
                        bool start) {
  {
    auto list = store.part<AutomationRunList>()->lock();
    if (!list) return Error{list.error()};
    auto& runs = (*list)->runs;
    runs.insert(runs.begin(), run);
    if (auto saved = save_automation_runs(runs); !saved) {
      // The lock has been held since the insert, so the first element is still the new run.
      runs.erase(runs.begin());
      return saved;
    }
  }
  // Outside the block, so the list lock is already released when the worker is started.
  if (start) return start_automation_run_worker(store, app, run.id);
  return {};
}

}  // namespace

Expected<AutomationRun> create_automation_run(EventSinkPtr app, core::AppStore& store,
                                              CreateAutomationRunRequest request) {
  if (request.goals.empty()) return Error{"At least one automation goal is required."};
  // Has to come before the request is moved into the builder, since it reads the workspace id from
  // it.
  if (auto open = refuse_removed_workspace(core::workspace_target_sources(store), request.workspace_id);
      !open)
    return Error{open.error()};
  AutomationRun run = create_draft_or_scheduled_run(std::move(request));
  // Runs with a start time are built as "scheduled" and get a worker; drafts are only stored.
  if (auto inserted = insert_and_start(store, app, run, run.status == "scheduled"); !inserted)
    return Error{inserted.error()};
  return run;
}

// Common path for manual triggers and cron fires. It copies the job, checks its workspace, then
// numbers, inserts and saves the run under one lock hold, and starts the worker last. The job list
// and run list are locked one after the other, not together.
Expected<AutomationRun> trigger_scheduled_job(const EventSinkPtr& app, core::AppStore& store,
                                              CreateAutomationRunFromJobRequest request,
                                              const std::string& trigger_source) {
  // Normalized up front, so the check below and the text of a skipped cron fire work from the same
  // form of the time.
  request.scheduled_start_at = normalize_optional_timestamp(std::move(request.scheduled_start_at));
  // A cron fire starts at its pass's time: only a start asked for by hand must lie ahead.
  if (trigger_source == "manual" && request.scheduled_start_at &&
      !starts_in_future(*request.scheduled_start_at, std::chrono::system_clock::now()))
    return Error{"Scheduled start time must be in the future."};
  // Held as a copy, so the job list can be unlocked before the workspace check and the run list's
  // lock.
  std::optional<AutomationJob> job;
  {
    auto jobs = store.part<AutomationJobList>()->lock();
    if (!jobs) return Error{jobs.error()};
    // A disabled job is passed over like one that does not exist, and both end in the same error
    // below.
    for (const auto& j : (*jobs)->jobs)
      if (j.id == request.job_id && j.enabled) {
        job = j;
        break;
      }
  }
  if (!job) return Error{"Automation job not found or disabled."};
  if (auto open = refuse_removed_workspace(core::workspace_target_sources(store), job->workspace_id); !open)
    return Error{open.error()};
  AutomationRun run;
  {
    auto list = store.part<AutomationRunList>()->lock();
    if (!list) return Error{list.error()};
    auto& runs = (*list)->runs;
    // A cron fire does not pile up on a job whose earlier run is still active, whereas a manual
    // trigger may run beside it. The test shares its lock hold with the insert further down, so
    // two fires cannot both find the job idle.
    if (trigger_source == "cron") {
      auto active = std::find_if(runs.begin(), runs.end(), [&](const AutomationRun& r) {
        return r.job_id == job->id && run_is_active(r);
      });
      if (active != runs.end()) {
        push_automation_event(
            *active, std::nullopt, "warning", kCronFireSkippedTitle,
            cron_fire_skipped_detail(request.scheduled_start_at.value_or(now_time_stamp())));
        active->updated_at = now_time_stamp();
        // The skip is recorded on the run that was still active; a failed save keeps it in memory.
        storage::logged_refusal("the automation runs", save_automation_runs(runs));
        return Error{kCronFireSkippedTitle};
      }
    }
    // The request is moved away here, so the skip branch above is the last place that may read its
    // start time.
    run = create_run_record(*job, std::move(request), next_run_number(runs, job->id));
    // Overrides the value the builder derived from the start time.
    run.trigger_source = trigger_source;
    if (trigger_source == "cron")
      push_automation_event(run, std::nullopt, "info", "Run triggered",
                            "The automation job was triggered by its cron schedule.");
    // The list gets a copy; the local run stays usable after the unlock, for its id and as the
    // answer.
    runs.insert(runs.begin(), run);
    if (auto saved = save_automation_runs(runs); !saved) {
      runs.erase(runs.begin());
      return Error{saved.error()};
    }
  }
  // The worker is started even if the start time still lies ahead.
  if (auto started = start_automation_run_worker(store, app, run.id); !started) return Error{started.error()};
  return run;
}

Expected<AutomationRunView> create_automation_run_from_job(EventSinkPtr app, core::AppStore& store,
                                                           CreateAutomationRunFromJobRequest request) {
  // Naming the source "manual" turns on the check for a future start and leaves out the skip for a
  // job that is already active.
  auto run = trigger_scheduled_job(app, store, std::move(request), "manual");
  if (!run) return std::move(run).take_error();
  return build_automation_run_view(*run);
}

// Queues a run for an immediate start, including a draft or a failed run. Only completed and
// cancelled runs are refused. In contrast to a restart, goals keep their tabs and so their
// conversations.
Expected<AutomationRun> start_automation_run(EventSinkPtr app, core::AppStore& store,
                                             const std::string& run_id) {
  return steer(
      store, app, by_run(run_id),
      [](Target& t, const std::string& now) -> Status {
        AutomationRun& run = *t.run;
        if (run.status == "completed" || run.status == "cancelled")
          return Error{"This automation run can no longer be started."};
        set_status_axes(run, "queued", "unknown", "none", "scheduled", "Reset and queued again.", now);
        clear_evidence(run);
        // Replaces any planned time, so a run scheduled for tomorrow becomes due now.
        run.scheduled_start_at = now;
        for (auto& goal : run.goals) {
          // Only goals caught running or paused are reset; the others, completed ones included,
          // keep their status and results.
          if (goal.status != "running" && goal.status != "paused") continue;
          set_status_axes(goal, "queued", "unknown", "none", "scheduled", "Queued to start.", now);
          reset_goal_progress(goal);
          sync_goal_status(goal);
        }
        sync_run_status(run);
        push_automation_event(run, std::nullopt, "info", "Run scheduled",
                              "The automation run is queued to start immediately.");
        return {};
      },
      true);
}

// Marks the run as waiting for a person without starting or ending anything: a round in progress
// is not cut off here, in contrast to cancel_automation_run. Runs that already ended are refused.
Expected<AutomationRun> pause_automation_run(core::AppStore& store, const std::string& run_id) {
  return steer(
      store, nullptr, by_run(run_id),
      [](Target& t, const std::string& now) -> Status {
        AutomationRun& run = *t.run;
        if (run.status == "completed" || run.status == "failed" || run.status == "cancelled")
          return Error{"This automation run can no longer be paused."};
        set_status_axes(run, "stopped", std::nullopt, "waiting_human", "manual_pause_requested",
                        "Paused manually.", now);
        for (auto& goal : run.goals) {
          // Queued goals stay queued; only the run's own state records the pause for them, so a
          // resume has no need to touch them.
          if (goal.status != "running") continue;
          set_status_axes(goal, "stopped", std::nullopt, "waiting_human", "manual_pause_requested",
                          "Paused manually while a round was in progress.", now);
          // The text tells the user that the run was paused by hand and will stop once the current
          // round ends.
          goal.requires_attention_reason = "批次已手动暂停，将在当前轮次结束后停止继续。";
          sync_goal_status(goal);
        }
        sync_run_status(run);
        push_automation_event(run, std::nullopt, "warning", "Run paused", "The automation run was paused.");
        return {};
      },
      false);
}

// Continues where the run was paused: neither evidence nor round counts are cleared, which sets it
// apart from starting or restarting.
Expected<AutomationRun> resume_automation_run(EventSinkPtr app, core::AppStore& store,
                                              const std::string& run_id) {
  return steer(
      store, app, by_run(run_id),
      [](Target& t, const std::string& now) -> Status {
        AutomationRun& run = *t.run;
        if (run.status != "paused") return Error{"Only paused runs can be resumed."};
        set_status_axes(run, "queued", std::nullopt, "none", "scheduled", "Re-queued after pause.", now);
        // The original start time has served its purpose; the resumed run is due at once.
        run.scheduled_start_at = now;
        run.completed_at.reset();
        for (auto& goal : run.goals) {
          // Goals that finished or still wait in the queue are left as they are.
          if (goal.status != "paused") continue;
          set_status_axes(goal, "queued", std::nullopt, "none", "scheduled", "Re-queued after pause.", now);
          goal.requires_attention_reason.reset();
          sync_goal_status(goal);
        }
        sync_run_status(run);
        push_automation_event(run, std::nullopt, "info", "Run resumed", "The automation run was re-queued.");
        return {};
      },
      true);
}

// Begins the run from scratch, whatever its state: there is no status check, and completed goals
// are reset along with the rest.
Expected<AutomationRun> restart_automation_run(EventSinkPtr app, core::AppStore& store,
                                               const std::string& run_id) {
  std::vector<std::string> dropped;
  return steer(
      store, app, by_run(run_id),
      [](Target& t, const std::string& now) -> Status {
        AutomationRun& run = *t.run;
        set_status_axes(run, "queued", "unknown", "none", "scheduled", "Reset and queued again.", now);
        clear_evidence(run);
        run.scheduled_start_at = now;
        run.started_at.reset();
        run.completed_at.reset();
        run.summary.reset();
        for (auto& goal : run.goals) {
          set_status_axes(goal, "queued", "unknown", "none", "scheduled", "Reset and queued again.", now);
          reset_goal_progress(goal);
          goal.relevant_files.clear();
          // A new tab gives the next attempt an empty conversation. The old id survives in the
          // copy that steer took beforehand, and its chat is deleted if nothing else uses that
          // tab.
          goal.synthetic_terminal_tab_id = make_id("auto-tab");
          sync_goal_status(goal);
        }
        sync_run_status(run);
        push_automation_event(run, std::nullopt, "info", "Run restarted",
                              "The automation run was reset and queued again.");
        return {};
      },
      true, &dropped);
}

// Stops a run for good in two steps: first the saved status, then the agents' turns. In this order
// the list already says "cancelled" by the time a turn is ended.
Expected<AutomationRun> cancel_automation_run(core::AppStore& store, const std::string& run_id) {
  auto cancelled = steer(
      store, nullptr, by_run(run_id),
      [](Target& t, const std::string& now) -> Status {
        AutomationRun& run = *t.run;
        // A run that already ended stays as it is and is answered as it is.
        if (run.status == "completed" || run.status == "failed" || run.status == "cancelled") return {};
        set_status_axes(run, "stopped", "failed", "none", "cancelled", "Cancelled manually.", now);
        run.completed_at = now;
        for (auto& goal : run.goals) {
          // Goals that already ended keep their outcome, so a cancelled run can still show
          // completed goals.
          if (goal.status == "failed" || goal.status == "completed" || goal.status == "cancelled") continue;
          set_status_axes(goal, "stopped", "failed", "none", "cancelled", "Cancelled manually.", now);
          sync_goal_status(goal);
        }
        sync_run_status(run);
        push_automation_event(run, std::nullopt, "warning", "Run cancelled",
                              "The automation run was cancelled. No further queued goals will be started.");
        return {};
      },
      false);
  // Its agents and their children end before the answer does.
  if (cancelled) end_run_turns(*store.part<RunTurns>(), run_id, kRunTreesEndLimit);
  return cancelled;
}

// Pauses a goal together with its run: the run as a whole is set to waiting even if its other
// goals are still queued.
Expected<AutomationRun> pause_automation_goal(core::AppStore& store, const std::string& goal_id) {
  return steer(
      store, nullptr, by_goal(goal_id),
      [](Target& t, const std::string& now) -> Status {
        AutomationGoal& goal = *t.goal;
        // Tested first so that a running goal gets its own message. A goal that is already paused
        // passes the next check, so pausing it twice is no error.
        if (goal.status == "running") return Error{"Running goals cannot be paused mid-turn yet."};
        if (goal.status != "queued" && goal.status != "paused")
          return Error{"This automation goal can no longer be paused."};
        set_status_axes(goal, "stopped", std::nullopt, "waiting_human", "manual_pause_requested",
                        "Paused manually.", now);
        goal.requires_attention_reason = "Paused manually.";
        sync_goal_status(goal);
        set_status_axes(*t.run, "stopped", std::nullopt, "waiting_human", "manual_pause_requested",
                        "Paused manually.", now);
        sync_run_status(*t.run);
        push_automation_event(*t.run, goal.id, "warning", "Goal paused",
                              "This goal was paused manually and will wait for resume.");
        return {};
      },
      false);
}

// Re-queues one paused goal and its run. Other paused goals of that run stay paused, and the
// goal's progress so far is kept.
Expected<AutomationRun> resume_automation_goal(EventSinkPtr app, core::AppStore& store,
                                               const std::string& goal_id) {
  auto resumed = steer(
      store, app, by_goal(goal_id),
      [](Target& t, const std::string& now) -> Status {
        AutomationGoal& goal = *t.goal;
        if (goal.status != "paused") return Error{"Only paused goals can be resumed."};
        set_status_axes(goal, "queued", std::nullopt, "none", "scheduled", "Re-queued after pause.", now);
        goal.requires_attention_reason.reset();
        sync_goal_status(goal);
        AutomationRun& run = *t.run;
        set_status_axes(run, "queued", std::nullopt, "none", "scheduled", "Re-queued after pause.", now);
        run.scheduled_start_at = now;
        run.completed_at.reset();
        sync_run_status(run);
        push_automation_event(run, goal.id, "info", "Goal resumed",
                              "The paused goal was re-queued for unattended execution.");
        return {};
      },
      true);
  if (!resumed) return resumed;
  // The answer from steer was copied before the worker started, so the run is read again to
  // include what has changed since.
  auto list = store.part<AutomationRunList>()->lock();
  if (!list) return Error{list.error()};
  AutomationRun* run = item_by_id((*list)->runs, resumed->id);
  // The lock was free in between, so the run may have been deleted meanwhile.
  if (!run) return Error{"Automation run not found after resume."};
  return *run;
}

Expected<std::vector<AutomationRun>> list_automation_runs(core::AppStore& store) {
  std::vector<AutomationRun> runs;
  {
    auto list = store.part<AutomationRunList>()->lock();
    if (!list) return Error{list.error()};
    // Copied under the lock so that sorting neither holds it nor reorders the stored list.
    runs = (*list)->runs;
  }
  sort_newest_first(runs, [](const AutomationRun& r) -> const std::string& { return r.created_at; });
  return runs;
}

Expected<std::vector<AutomationRunView>> list_automation_job_runs(core::AppStore& store,
                                                                  const std::optional<std::string>& job_id) {
  std::vector<AutomationRunView> views;
  {
    auto list = store.part<AutomationRunList>()->lock();
    if (!list) return Error{list.error()};
    // Without a job id every run is listed. With one, runs that belong to no job do not match,
    // because an empty optional differs from a set one.
    for (const auto& run : (*list)->runs)
      if (!job_id || run.job_id == job_id) views.push_back(build_automation_run_view(run));
  }
  sort_newest_first(views, [](const AutomationRunView& v) -> const std::string& { return v.created_at; });
  return views;
}

// Gathers what the detail view shows from the run list, the stored conversation and the job list.
// The run is copied first, so its lock is not held during the storage reads.
Expected<AutomationRunDetail> get_automation_run_detail(core::AppStore& store, const std::string& run_id) {
  AutomationRun run;
  {
    auto list = store.part<AutomationRunList>()->lock();
    if (!list) return Error{list.error()};
    AutomationRun* found = item_by_id((*list)->runs, run_id);
    if (!found) return Error{kRunNotFound};
    run = *found;
  }
  // Rule config, goal text, conversation and task context all come from this one goal, even if the
  // run has several.
  const AutomationGoal* goal = first_goal(run);
  if (!goal) return Error{"Automation run has no goal."};
  AutomationRunDetail detail;
  auto session = storage::load_terminal_session(store.storage, goal->synthetic_terminal_tab_id);
  if (!session) return std::move(session).take_error();
  auto task = storage::load_task_context_for_tab(store.storage, goal->synthetic_terminal_tab_id);
  if (!task) return std::move(task).take_error();
  // The job is looked up as it is now, disabled or not. If it no longer exists the field stays
  // empty and the detail is still returned.
  if (run.job_id) {
    auto jobs = store.part<AutomationJobList>()->lock();
    if (!jobs) return Error{jobs.error()};
    for (const auto& job : (*jobs)->jobs)
      if (job.id == *run.job_id) {
        detail.job = job;
        break;
      }
  }
  detail.run = build_automation_run_view(run);
  detail.rule_config = goal->rule_config;
  detail.goal = goal->goal;
  detail.expected_outcome = goal->expected_outcome;
  detail.events = run.events;
  detail.conversation_session = std::move(*session);
  detail.task_context = std::move(*task);
  return detail;
}

// Checks the run, ends its turns with the lock released, then checks again and removes it.
// Conversations go last, when the run no longer counts as a user of its tabs.
Status delete_automation_run(core::AppStore& store, const std::string& run_id) {
  // A cancelled run may still be ending its round: its trees end first.
  {
    auto list = store.part<AutomationRunList>()->lock();
    if (!list) return Error{list.error()};
    const auto& runs = (*list)->runs;
    auto it = std::find_if(runs.begin(), runs.end(), [&](const AutomationRun& r) { return r.id == run_id; });
    if (it == runs.end()) return Error{kRunNotFound};
    if (it->status == "running")
      return Error{"Running automation runs must be paused or cancelled before deletion."};
  }
  end_run_turns(*store.part<RunTurns>(), run_id, kRunTreesEndLimit);
  std::vector<std::string> tabs;
  std::vector<AutomationRun> left;
  {
    // The list was unlocked while the turns ended, so the run may have gone or been started again;
    // the first lookup and its iterator cannot be reused.
    auto list = store.part<AutomationRunList>()->lock();
    if (!list) return Error{list.error()};
    auto& runs = (*list)->runs;
    auto it = std::find_if(runs.begin(), runs.end(), [&](const AutomationRun& r) { return r.id == run_id; });
    if (it == runs.end()) return Error{kRunNotFound};
    if (it->status == "running")
      return Error{"Running automation runs must be paused or cancelled before deletion."};
    // Must happen before the erase, which invalidates `it`.
    for (const auto& goal : it->goals) tabs.push_back(goal.synthetic_terminal_tab_id);
    runs.erase(it);
    if (auto saved = save_automation_runs(runs); !saved) return saved;
    // Taken without the deleted run, so its own goals do not keep their tabs in use in the check
    // below.
    left = runs;
  }
  // Forgets the id among the active runs as well; if that lock cannot be had, the deletion carries
  // on.
  if (auto active = store.part<ActiveRunIds>()->lock()) (*active)->ids.erase(run_id);
  delete_tab_chats(store, tabs_left_alone(store, left, std::move(tabs)));
  return {};
}

}  // namespace quarrow::automation
