/*
 * Starts an orchestration turn and answers before it has finished. The request's workspace is
 * resolved to a local folder, the turn is registered on the tab, and an OrchestrationJob is filled
 * with a copy of the app state, the time limit and handles to the shared stores. The job then
 * moves to a worker thread, which runs the turn and afterwards the tab's queued prompt. Refusals
 * come back as an Error; what happens after the start reaches the page through the turn's sink.
 */
#include "orchestration/auto_orchestration_command.hpp"

#include <system_error>

#include "core/app_state_ops.hpp"
#include "core/cli_detections.hpp"
#include "core/workspace_sources.hpp"
#include "orchestration/orchestration_run.hpp"
#include "platform/thread_start.hpp"
#include "records/cli_facts.hpp"
#include "turns/queued_turn.hpp"
#include "turns/turn_recorder.hpp"

namespace quarrow::orchestration {

Expected<std::string> run_auto_orchestration(EventSinkPtr app, core::AppStore& store,
                                             const AutoOrchestrationRequest& request) {
  const std::string& message_id = request.assistant_message_id;
  auto target = process::resolve_run_target(core::workspace_target_sources(store), request.workspace_id,
                                            request.project_root);
  if (!target) return std::move(target).take_error();
  if (auto folder = process::require_workspace_folder(target->where()); !folder) return Error{folder.error()};
  if (!target->on_this_machine()) return Error{kOrchestrationLocalOnly};

  // Its planner is Claude: a prompt sent while Claude is being detected waits for it.
  if (!core::wait_for_cli_detection(store, std::string(records::kClaudeCli.id)))
    return Error{core::detection_still_running_text(std::string(records::kClaudeCli.id))};
  auto recorded = turns::RecordedTurn::start(app, store, request.terminal_tab_id, message_id, "auto");
  if (!recorded) return std::move(recorded).take_error();
  // Planning, the steps and the answer are runs of their own: the turn ends with the answer.
  (*recorded)->active()->runs_many_clis.store(true);
  // Every return before the worker starts drops the turn, which frees the tab.

  OrchestrationJob job{.target = std::move(*target), .approvals = runtimes::RunApprovals::in_tab(store)};
  {
    // Settings and state are locked in blocks of their own, so the two locks are not held
    // together, nor during the git call and the worker start below.
    auto settings = store.settings->lock();
    if (!settings) return Error{settings.error()};
    job.time_limit_ms = (*settings)->process_timeout_ms;
  }
  {
    auto state = store.state->lock();
    if (!state) return Error{state.error()};
    // The run works on this clone, so its agent cards and workspace stay the same from planning to
    // answer.
    job.snapshot = core::clone_app_state(**state);
  }
  job.snapshot.workspace.project_root = job.target.folder();
  job.snapshot.workspace.project_name = request.project_name;
  // Git prints nothing here on a detached HEAD; that and a failed call both give "workspace".
  auto branch = core::git_output_trimmed(job.target.folder(), {"branch", "--show-current"});
  job.snapshot.workspace.branch = branch && !branch->empty() ? *branch : "workspace";

  std::optional<std::string> claude;
  for (const auto& card : job.snapshot.agents)
    if (card.id == records::kClaudeCli.id) claude = card.runtime.command_path;
  if (!claude) return Error{"claude CLI not found"};

  job.recorded = *recorded;
  job.app = (*recorded)->sink();
  job.request = request;
  job.claude_program = *claude;
  job.storage = store.storage;
  job.app_state = store.state;
  job.context_store = store.context;
  job.active_turn = (*recorded)->active();
  auto started = thread_started([&] {
    store.job_workers.start(
        [&store, app](std::stop_token stop, OrchestrationJob run) {
          // Copied first because the next line moves `run` away, and the tab id is needed after
          // the worker returns.
          const std::string tab = run.request.terminal_tab_id;
          run_auto_orchestration_worker(stop, std::move(run));
          // A quit ends the run through `stop`: it starts no other.
          if (!stop.stop_requested()) turns::run_queued_prompt(app, store, tab);
        },
        std::move(job));
  });
  if (!started) return Error{started.error()};
  return message_id;
}

}  // namespace quarrow::orchestration
