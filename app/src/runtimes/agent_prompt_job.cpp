/*
 * Runs one agent prompt in two halves. The calling thread plans the job, resolves its folder,
 * builds the command and records the start, then hands a self-contained job to a worker thread.
 * The worker runs the CLI, adds the exchange to the conversation memory, records the outcome and
 * publishes the state. Both halves reach the same app state, and the job carries its own handles
 * to it and to the memory, so the worker needs no reference to the caller's store.
 */
#include "runtimes/agent_prompt_job.hpp"

#include <chrono>
#include <system_error>

#include "core/app_state_ops.hpp"
#include "core/job_recorders.hpp"
#include "core/prompt_jobs.hpp"
#include "core/state_files.hpp"
#include "core/workspace_sources.hpp"
#include "platform/thread_start.hpp"
#include "process/captured_run.hpp"
#include "runtimes/internal/turn_transcript.hpp"
#include "runtimes/one_shot_lines.hpp"
#include "storage/store_answers.hpp"

namespace quarrow::runtimes {

namespace {

constexpr std::size_t kTurnSummaryChars = 500;

// The exit code tells only whether the run gave a result: 0 with its output, 1 with the error text
// in the output's place. The CLI's own code is not kept here.
records::ConversationTurn job_turn(const AgentPromptJob& job, const Expected<std::string>& result,
                                   std::uint64_t duration_ms) {
  records::ConversationTurn turn;
  turn.id = core::new_prefixed_id("turn");
  turn.agent_id = job.agent_id;
  turn.timestamp = core::format_local_timestamp();
  turn.user_prompt = job.user_prompt;
  turn.composed_prompt = job.composed_prompt;
  if (result) {
    // The output within the raw bound; its summary is cut, never trimmed.
    turn.raw_output = bounded_raw_output(*result);
    turn.output_summary = process::truncate_chars(*result, kTurnSummaryChars);
    // Comparing byte sizes is enough to see a cut, with no second count of characters: 501 ASCII
    // characters keep 500 and gain the dots, while exactly 500 stay as they are.
    if (turn.output_summary.size() < result->size()) turn.output_summary += "...";
    turn.exit_code = 0;
  } else {
    turn.raw_output = bounded_raw_output(result.error());
    turn.output_summary = process::summarize_output_text(result.error());
    turn.exit_code = 1;
  }
  turn.duration_ms = duration_ms;
  turn.write_mode = job.write_mode;
  return turn;
}

// Steps that can refuse the job come before its start is recorded, so their errors go straight
// back. Only the thread start comes later, and it has to record its own failure.
Expected<std::string> start_prompt_job(EventSinkPtr app, core::AppStore& store, const std::string& agent_id,
                                       const std::string& user_prompt, bool review) {
  auto plan = core::plan_prompt_job(store, agent_id, user_prompt, review);
  if (!plan) return std::move(plan).take_error();
  // The main view's project: a folder of this machine, as the state names it.
  auto target =
      process::resolve_run_target(core::workspace_target_sources(store), std::nullopt, plan->project_root);
  if (!target) return std::move(target).take_error();
  auto line =
      build_cli_exec_args(agent_id, plan->program, plan->composed_prompt, plan->write_mode, plan->overrides);
  if (!line) return std::move(line).take_error();
  auto command = process::cli_command(*target, line->program, line->args);
  if (!command) return std::move(command).take_error();
  // Only the caller gets this id. The job does not carry it, and the worker records its outcome by
  // agent id.
  const std::string job_id = core::new_prefixed_id("job");
  if (auto started = core::record_job_started(*store.state, agent_id, review, plan->write_mode, user_prompt);
      !started)
    return std::move(started).take_error();

  AgentPromptJob job;
  job.app = std::move(app);
  job.command = std::move(*command);
  job.agent_id = agent_id;
  job.user_prompt = user_prompt;
  // Moved only now, because the command line above was built from it.
  job.composed_prompt = std::move(plan->composed_prompt);
  job.agent_label = plan->agent_label;
  job.app_state = store.state;
  job.context_store = store.context;
  job.process_timeout_ms = plan->process_timeout_ms;
  job.write_mode = plan->write_mode;
  job.review = review;
  // The start is already recorded here, so a thread that fails to start must be recorded as a
  // failure too; no worker would ever report the end.
  auto started = thread_started([&] { store.job_workers.start(agent_prompt_job_worker, std::move(job)); });
  if (!started) {
    (void)core::record_job_failure(*store.state, agent_id, started.error());
    return Error{started.error()};
  }
  return job_id;
}

}  // namespace

void agent_prompt_job_worker(std::stop_token stop, AgentPromptJob job) {
  // A steady clock keeps the duration right when the system time is changed during the run.
  const auto started = std::chrono::steady_clock::now();
  process::CapturedRunRequest request;
  request.command = std::move(job.command);  // standard input stays /dev/null
  request.speaker = job.agent_id;
  request.limit_ms = job.process_timeout_ms;
  request.stop = stop;
  // Holds the job by reference, so its fields must stay in place during the run; only the command
  // has been moved out.
  request.on_line = [&](const std::string& speaker, const std::string& line) {
    core::post_and_emit_terminal_line(*job.app_state, job.app.get(), job.agent_id, speaker, line);
  };
  const Expected<std::string> result = process::run_captured_shell_command(std::move(request));
  const auto elapsed = std::chrono::steady_clock::now() - started;
  const auto duration_ms =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());

  const records::ConversationTurn turn = job_turn(job, result, duration_ms);
  // The lock covers both the change and the save, and is released before the state is touched. If
  // it cannot be had, the turn is not stored, but the outcome below is still recorded.
  if (auto memory = job.context_store->lock(); memory.ok()) {
    // The lane's own history only; the store's shared list is for chat turns.
    records::record_agent_turn(**memory, turn, true, result.ok());
    storage::logged_refusal("the conversation memory", core::save_context_store(**memory));
  }

  if (result) {
    (void)core::record_job_output_artifact(*job.app_state, process::summarize_output_text(*result),
                                           job.agent_id, job.review, job.agent_label);
  } else {
    (void)core::record_job_failure(*job.app_state, job.agent_id, result.error());
  }
  // Comes last, so that what is published includes the outcome just recorded.
  core::publish_app_state(*job.app_state, job.app.get());
}

Expected<std::string> submit_prompt(EventSinkPtr app, core::AppStore& store,
                                    const chat::AgentPromptRequest& request) {
  return start_prompt_job(std::move(app), store, request.agent_id, request.prompt, false);
}

// The prompt is built from a copy of the state, then takes the same path as a typed one and is
// stored as the turn's user prompt.
Expected<std::string> request_review(EventSinkPtr app, core::AppStore& store, const std::string& agent_id) {
  auto state = core::copy_app_state(store);
  if (!state) return std::move(state).take_error();
  // Built before the lane is looked up: an id without a card fails there.
  return start_prompt_job(std::move(app), store, agent_id, core::build_review_prompt(*state, agent_id), true);
}

}  // namespace quarrow::runtimes
