/*
 * Runs one orchestration from prompt to answer on the calling thread. A silent Claude run gives
 * the plan, the steps run in order as streamed turns, and a last Claude turn writes the answer
 * from their results. The plan, the step states and the blocks gathered so far are shared by these
 * phases, and each publish rebuilds the message from them. A failed step skips those after it but
 * not the synthesis, while an interrupt leads to a cancelled end.
 */
#include "orchestration/orchestration_run.hpp"

#include <chrono>

#include "chat/stream_chunk_event.hpp"
#include "orchestration/plan_contract.hpp"
#include "process/captured_run.hpp"
#include "records/cli_facts.hpp"
#include "records/record_helpers.hpp"
#include "runtimes/cli_driver.hpp"
#include "runtimes/cli_turn.hpp"
#include "runtimes/silent_cli.hpp"
#include "runtimes/workspace_context_prompt.hpp"
#include "storage/store_answers.hpp"
#include "storage/task_kernel.hpp"
#include "turns/turn_recording.hpp"

namespace quarrow::orchestration {

namespace {

using Block = chat::ChatMessageBlock;
using Blocks = std::vector<Block>;

// The sentence of the current phase fills the plan block's summary; the planner's own summary goes
// to the synthesis prompt instead.
constexpr const char* kPlanning = "Claude is preparing the execution plan.";
constexpr const char* kRunning = "Executing the planned steps.";
constexpr const char* kSynthesizing = "Claude is synthesizing the final response.";
constexpr const char* kCompleted = "Execution completed.";
constexpr const char* kPlanModeDone = "Plan mode is enabled, so no worker steps were executed.";
constexpr const char* kFailed = "Execution finished with failures.";
constexpr const char* kCancelled = "User interrupted the orchestration.";
constexpr const char* kNoAnswer = "Claude 没能写出最终回答";
constexpr const char* kStepResults = "各步骤的结果：";

// Uses find rather than operator[], so a missing key is reported as absent and not inserted as an
// empty string.
std::optional<std::string> entry(const std::map<std::string, std::string>& map, const std::string& key) {
  const auto it = map.find(key);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

// The options of the planning and synthesis runs: Claude alone, read-only.
core::AcpSession claude_options(const AutoOrchestrationRequest& request) {
  core::AcpSession options;
  options.effort_level = request.effort_level;
  if (auto model = entry(request.model_overrides, "claude")) options.model["claude"] = *model;
  options.plan_mode = true;
  options.fast_mode = request.fast_mode;
  return options;
}

// Write access comes from the step, not from the request: a step with write false runs in plan
// mode. A request in plan mode does not get this far, because run() ends before the steps.
core::AcpSession step_options(const AutoOrchestrationRequest& request, const AutoPlanStepState& step) {
  core::AcpSession options;
  options.effort_level = request.effort_level;
  if (auto model = entry(request.model_overrides, step.owner)) options.model[step.owner] = *model;
  if (auto mode = entry(request.permission_overrides, step.owner))
    options.permission_mode[step.owner] = *mode;
  options.plan_mode = !step.write;
  options.fast_mode = request.fast_mode;
  return options;
}

// Looks in the snapshot taken at the start, so a CLI found later in the turn is not seen. The
// result is also empty when no card has the owner's id.
std::optional<std::string> command_path(const records::AppStateDto& snapshot, const std::string& owner) {
  for (const auto& card : snapshot.agents)
    if (card.id == owner) return card.runtime.command_path;
  return std::nullopt;
}

// The reply when it holds text, else the whole output.
std::string answer_text(const runtimes::SilentCliResult& result) {
  return records::is_blank(result.final_text) ? result.combined_output : result.final_text;
}

// State of a single run. It refers to the job instead of owning it, so the job must outlive it,
// and run() is meant to be called once: the failure flag and the step blocks are not reset.
class Orchestration {
 public:
  explicit Orchestration(OrchestrationJob& job) : job_(job), request_(job.request) {}

  // Each path out of here ends the recorded turn once, through cancel(), finish_plan_mode() or
  // synthesize(). A new early return has to do the same, or the page gets no final message.
  void run() {
    // A plan without steps, so that the message can show the prompt as its goal while Claude is
    // still planning.
    plan_ = chat::AutoPlan{request_.prompt, std::string(kPlanning), {}};
    publish("planning", kPlanning);
    storage::logged_refusal("the tab's compacted context",
                            storage::compact_tab_context_for_budget(job_.storage, request_.terminal_tab_id));

    planner_prompt_ = build_orchestration_planner_prompt(job_.snapshot.workspace, request_);
    auto planned = silent_claude(planner_prompt_);
    // Tested before the reply is used: a stopped planner may have left an error or partial output,
    // and either would otherwise turn into a plan.
    if (interrupted()) return cancel();
    // A planner that fails does not end the turn; the prompt itself then becomes a plan of one
    // step.
    if (planned) {
      plan_ = parse_orchestration_plan(answer_text(*planned), request_.prompt);
    } else {
      plan_ = build_fallback_orchestration_plan(request_.prompt);
    }
    states_ = init_planned_step_states(plan_.steps);

    if (request_.plan_mode) return finish_plan_mode();

    publish("running", kRunning);
    // With three steps of which the first fails, the second and third are marked skipped, the loop
    // runs out, and synthesis still reports all three.
    for (auto& step : states_) {
      if (interrupted()) {
        // Marks the step that was about to start; the steps behind it stay "planned".
        mark(step, "cancelled", "Interrupted by user.");
        return cancel();
      }
      if (failed_) {
        mark(step, "skipped", "Skipped because an earlier step failed.");
        continue;
      }
      mark(step, "running", "Running step.");
      publish("running", kRunning);
      const auto program = command_path(job_.snapshot, step.owner);
      if (!program) {
        // Not published here: the new status goes out with the next publish, at the latest the one
        // that opens the synthesis.
        mark(step, "failed", "CLI runtime is unavailable.");
        step.result = step.owner + " CLI not found";
        failed_ = true;
        continue;
      }
      run_step(step, *program);
      // A stop during the step replaces the completed or failed status that run_step just set; the
      // step's result text is kept.
      if (interrupted()) {
        mark(step, "cancelled", "Interrupted by user.");
        return cancel();
      }
      publish("running", kRunning);
    }
    synthesize();
  }

 private:
  // The flag is shared with the stop handling outside this thread, hence the atomic load at each
  // checkpoint.
  bool interrupted() const { return job_.active_turn->interrupt_requested.load(); }

  // Counted from the construction of this object on the steady clock, so a change of the system
  // time does not distort it.
  std::uint64_t duration_ms() const {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_)
            .count());
  }

  static void mark(AutoPlanStepState& step, const char* status, std::string summary) {
    step.status = status;
    step.summary = std::move(summary);
  }

  // Builds the whole message anew: the plan block, one block per step, then what finished steps
  // left behind. Two steps that left three blocks between them give 1 + 2 + 3 = 6.
  Blocks blocks(const std::string& phase, const char* sentence) const {
    Blocks out = build_orchestration_blocks(plan_, phase, std::string(sentence), states_);
    out.insert(out.end(), step_blocks_.begin(), step_blocks_.end());
    return out;
  }

  // Sends the complete block list each time, not the difference to the last one.
  void publish(const std::string& phase, const char* sentence) const {
    chat::emit_blocks_chunk(job_.app.get(), request_.terminal_tab_id, request_.assistant_message_id, {},
                            blocks(phase, sentence));
  }

  // Runs Claude for the planner's reply, which is parsed and not shown as text. Passing the active
  // turn ties this run to the tab's stop.
  Expected<runtimes::SilentCliResult> silent_claude(const std::string& prompt) const {
    runtimes::SilentCliRequest run{.target = job_.target};
    run.cli_id = "claude";
    run.program = job_.claude_program;
    run.prompt = prompt;
    run.overrides = claude_options(request_);
    run.time_limit_ms = job_.time_limit_ms;
    run.turn = job_.active_turn;
    return runtimes::run_silent_cli(run);
  }

  // Each step is a turn of the tab in the step's mode: it streams into the
  // run's message and its permission requests ask as the tab's chat turns do.
  void run_step(AutoPlanStepState& step, const std::string& program) {
    // The facts serve the label alone; an owner without them is called "Step", and whether it can
    // run is decided by the driver lookup below.
    const records::CliFacts* cli = records::find_cli_facts(step.owner);
    const std::string step_name = cli ? std::string(cli->name) + " step" : "Step";
    std::optional<std::string> error;
    std::string output;
    if (const runtimes::CliDriver* driver = runtimes::find_cli_driver(step.owner); !driver) {
      error = "Unknown agent";
    } else {
      runtimes::TurnRequest turn{.target = job_.target, .approvals = job_.approvals};
      turn.app = job_.app.get();
      turn.cli_id = step.owner;
      turn.program = program;
      turn.prompt = runtimes::build_workspace_context_prompt(
          job_.snapshot.workspace, step.owner,
          build_orchestration_step_prompt(request_.prompt, step.title, step.instruction), step.write);
      turn.terminal_tab_id = request_.terminal_tab_id;
      turn.message_id = request_.assistant_message_id;
      turn.session_options = step_options(request_, step);
      turn.active_turn = job_.active_turn;
      // Drivers that do not take a limit keep the request's default.
      if (driver->turns_take_time_limit) turn.time_limit_ms = job_.time_limit_ms;
      turn.write_mode = step.write;
      // The step streams into the message that already shows the plan, so its own blocks must
      // follow these or the plan would vanish while it runs.
      turn.leading_blocks = blocks("running", kRunning);
      // Nothing resumes a step's session.
      turn.keeps_session = false;
      auto outcome = driver->run_turn(turn);
      if (outcome) {
        auto& result = outcome.result();
        // Missing or blank content falls back to the raw output, which then serves both the
        // failure check and the step's result.
        output = result.content && !records::is_blank(*result.content) ? *result.content : result.raw_output;
        // A turn that ran to its end can still have failed, by its exit code.
        error = runtimes::failed_turn_error(result.exit_code, result.blocks, output);
        // Blocks are kept from successful steps; a failed one leaves a single error status block
        // instead.
        if (!error) step_blocks_.insert(step_blocks_.end(), result.blocks.begin(), result.blocks.end());
      } else {
        error = outcome.error();
      }
    }
    if (error) {
      step_blocks_.push_back(Block{Block::Status{"error", *error}});
      mark(step, "failed", step_name + " failed.");
      // Shortened because the result is shown in the step's block and repeated in the synthesis
      // prompt.
      step.result = process::summarize_output_text(*error);
      failed_ = true;
      return;
    }
    mark(step, "completed", step_name + " completed.");
    step.result = process::summarize_output_text(output);
  }

  // Claude writes the answer as a turn of its own, so the answer streams
  // into the message as it is written and a retried request says so; a
  // failed one says that it failed.
  void synthesize() {
    // Runs after failed steps too, so the answer can tell what failed and what was skipped.
    publish("synthesizing", kSynthesizing);
    runtimes::TurnRequest turn{.target = job_.target, .approvals = job_.approvals};
    turn.app = job_.app.get();
    turn.cli_id = "claude";
    turn.program = job_.claude_program;
    turn.prompt = build_orchestration_synthesis_prompt(request_.prompt, plan_, states_);
    turn.terminal_tab_id = request_.terminal_tab_id;
    turn.message_id = request_.assistant_message_id;
    turn.session_options = claude_options(request_);
    turn.write_mode = false;
    turn.active_turn = job_.active_turn;
    turn.time_limit_ms = job_.time_limit_ms;
    turn.leading_blocks = blocks("synthesizing", kSynthesizing);
    turn.keeps_session = false;
    const runtimes::CliDriver* claude = runtimes::find_cli_driver("claude");
    // A missing driver is turned into a failed outcome, so it takes the same path as a turn that
    // failed to run.
    runtimes::CliTurnOutcome ran =
        claude ? claude->run_turn(turn) : runtimes::CliTurnOutcome::failed("claude CLI not found");
    // The turn's last run has ended: a stop from now on finds nothing to stop.
    const bool answered = ran.ok() && ran.result().exit_code == 0;
    process::mark_turn_ended(*job_.active_turn);
    // A stop that comes when Claude has already exited with 0 does not throw the answer away; with
    // another exit code or an error the turn counts as cancelled.
    if (process::turn_was_stopped(*job_.active_turn) && !answered) return cancel();

    std::optional<std::string> failure;
    std::string content;
    if (ran) {
      const auto& result = ran.result();
      content = result.content && !records::is_blank(*result.content) ? *result.content : result.raw_output;
      failure = runtimes::failed_turn_error(result.exit_code, result.blocks, content);
    } else {
      failure = ran.error();
    }
    // A failed step makes the whole turn end with 1, even when the answer itself was written
    // without trouble.
    std::int32_t exit_code = failed_ ? 1 : 0;
    // Holds the plan and the steps' blocks; the synthesis turn contributes its text through
    // `content`, not its blocks.
    Blocks final_blocks = failed_ ? blocks("failed", kFailed) : blocks("completed", kCompleted);
    if (failure) {
      // No answer came: the message says so first, then what the steps gave.
      content = std::string(kNoAnswer) + "（" + *failure + "）\n\n" + step_summary(kStepResults);
      final_blocks = blocks("failed", kNoAnswer);
      final_blocks.push_back(Block{Block::Status{"error", *failure}});
      exit_code = 1;
    }
    // Recording comes first because finish() takes the blocks by move.
    record(content, exit_code, final_blocks);
    finish(content, exit_code, std::move(final_blocks), false);
  }

  // What each step gave, after `headline`.
  std::string step_summary(const char* headline) const {
    // A step gives "- title [status]", with its result indented on the next line when it has one.
    std::string text = std::string(headline) + "\n";
    for (const auto& step : states_) {
      text += "\n- " + step.title + " [" + step.status + "]";
      if (step.result) text += "\n  " + *step.result;
    }
    return text;
  }

  // Writes the turn to the context store and a task snapshot to storage, both under "claude"
  // whichever CLIs ran the steps. A cancelled or plan-mode turn ends without passing through here.
  void record(const std::string& content, std::int32_t exit_code, const Blocks& final_blocks) {
    turns::record_conversation_turn(*job_.context_store, {"claude", request_.prompt, planner_prompt_, content,
                                                          duration_ms(), exit_code, true});
    storage::TaskSnapshotInput input;
    input.terminal_tab_id = request_.terminal_tab_id;
    input.workspace_id = request_.workspace_id;
    input.project_root = request_.project_root;
    input.project_name = request_.project_name;
    input.cli_id = "claude";
    input.user_prompt = request_.prompt;
    input.assistant_summary = process::summarize_output_text(content);
    // The changed files are gathered from the step blocks carried in the final blocks, so dropping
    // those would leave the snapshot without them.
    input.relevant_files = runtimes::collect_round_changed_files(final_blocks);
    input.recent_turns = request_.recent_turns;
    input.exit_code = exit_code;
    storage::logged_refusal("the turn's task snapshot", storage::record_task_snapshot(job_.storage, input));
  }

  // The content is empty, but the blocks still show the plan and what earlier steps produced.
  void cancel() { finish("", 130, blocks("cancelled", kCancelled), true); }

  void finish(const std::string& content, std::int32_t exit_code, Blocks final_blocks, bool by_user) {
    chat::StreamDone done;
    done.exit_code = exit_code;
    done.duration_ms = duration_ms();
    done.final_content = content;
    done.content_format = "markdown";
    done.transport_kind = "claude-cli";
    done.blocks = std::move(final_blocks);
    done.interrupted_by_user = by_user;
    // The turn is ended before the app state is published, so the state goes out after the final
    // message was handed over.
    job_.recorded->end(std::move(done));
    turns::publish_state_after_turn(*job_.app_state, job_.app.get());
  }

  // The plan itself is the answer: steps are numbered from 1, as in "1. title (owner)" with the
  // instruction beneath. Their blocks still say "planned", though the phase is "completed".
  void finish_plan_mode() {
    std::string content = "No executable steps were planned.";
    if (!plan_.steps.empty()) {
      content = "Execution plan ready.\n";
      for (std::size_t i = 0; i < plan_.steps.size(); ++i) {
        const auto& step = plan_.steps[i];
        content += "\n" + std::to_string(i + 1) + ". " + step.title + " (" + step.owner + ")\n   " +
                   step.instruction;
      }
    }
    chat::StreamDone done;
    done.exit_code = 0;
    done.duration_ms = duration_ms();
    done.final_content = content;
    done.content_format = "markdown";
    done.transport_kind = "claude-cli";
    done.blocks = blocks("completed", kPlanModeDone);
    done.interrupted_by_user = false;
    job_.recorded->end(std::move(done));
  }

  OrchestrationJob& job_;
  const AutoOrchestrationRequest& request_;
  const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  chat::AutoPlan plan_;
  std::vector<AutoPlanStepState> states_;
  // Grows step by step in execution order and is added to every later publish.
  Blocks step_blocks_;
  // Once set it stays set: it skips the remaining steps and decides the exit code.
  bool failed_ = false;
  // Kept past planning because record() stores it beside the user's prompt.
  std::string planner_prompt_;
};

}  // namespace

void run_auto_orchestration_worker(std::stop_token stop, OrchestrationJob job) {
  // If stop was already requested, the callback runs right here in its constructor, so the flag is
  // set before run() begins. It is unregistered when this function returns.
  std::stop_callback on_stop(stop, [turn = job.active_turn] {
    // Set before the interrupt, so that run() finds the flag when the interrupted CLI run returns.
    turn->interrupt_requested.store(true);
    (void)process::interrupt_active_turn(*turn);
  });
  Orchestration(job).run();
}

}  // namespace quarrow::orchestration
