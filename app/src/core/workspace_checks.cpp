/*
 * Runs one validation command for a project in the background and reports on it through the shared
 * state. The calling thread picks the agent and root, posts the opening line and activity, then
 * starts a worker and returns an id. The worker streams output lines to the terminal and hands the
 * outcome to the job recorders. State and settings are locked one after the other, never together.
 */
#include "core/workspace_checks.hpp"

#include <sys/stat.h>

#include <system_error>

#include "core/app_state_ops.hpp"
#include "core/job_recorders.hpp"
#include "platform/data_dir.hpp"
#include "platform/thread_start.hpp"
#include "process/captured_run.hpp"

namespace quarrow::core {

namespace {

// 300000 ms is 5 minutes; it applies only when the settings cannot be locked.
constexpr std::uint64_t kFallbackLimitMs = 300000;

}  // namespace

// Only the success of stat counts: a link is followed, and an error of whatever kind selects the
// git command.
std::string validation_command_for(const std::string& project_root) {
  struct stat st {};
  return ::stat(join_path(project_root, "package.json").c_str(), &st) == 0 ? "npm run build"
                                                                           : "git status --short";
}

Expected<std::string> run_checks(EventSinkPtr app, AppStore& store,
                                 const std::optional<std::string>& project_root,
                                 const std::optional<std::string>& cli_id,
                                 const std::optional<std::string>& /*terminal_tab_id*/) {
  std::string agent_id, root;
  {
    // The block copies both values out and drops the lock before the settings lock is taken and
    // the file system is asked.
    auto guard = store.state->lock();
    if (!guard.ok()) return Error{guard.error()};
    agent_id = cli_id.value_or((*guard)->workspace.current_writer);
    root = project_root.value_or((*guard)->workspace.project_root);
  }
  // A poisoned settings lock does not stop a check.
  std::uint64_t limit_ms = kFallbackLimitMs;
  if (auto guard = store.settings->lock(); guard.ok()) limit_ms = (*guard)->process_timeout_ms;
  const std::string command = validation_command_for(root);
  {
    auto guard = store.state->lock();
    if (!guard.ok()) return Error{guard.error()};
    post_terminal_line(**guard, agent_id, "system", "running workspace checks...");
    push_activity(**guard, "info", "Checks started",
                  "Executing the default validation command for the current project.");
  }

  // The worker captures this shared handle and copies of the values, not `store` or the locals,
  // since it can outlive this call.
  auto state = store.state;
  auto started = thread_started([&] {
    store.job_workers.start([app, state, agent_id, root, command, limit_ms](std::stop_token stop) {
      process::CapturedRunRequest request;
      request.command = process::constant_shell_command(command);
      request.working_directory = root;
      request.speaker = "system";
      request.limit_ms = limit_ms;
      request.stop = stop;
      // These callbacks refer to the worker lambda's own captures, so they are valid only while
      // its body runs.
      request.on_line = [&](const std::string& speaker, const std::string& line) {
        post_and_emit_terminal_line(*state, app.get(), agent_id, speaker, line);
      };
      process::ChecksOutcome outcome;
      outcome.failed = [&](const std::string& error) { (void)record_checks_failed(*state, error, agent_id); };
      outcome.passed = [&](const std::string& summary) {
        (void)record_checks_passed(*state, summary, agent_id);
      };
      outcome.publish = [&] { publish_app_state(*state, app.get()); };
      process::run_workspace_checks_worker(std::move(request), outcome);
    });
  });
  // The opening line is already posted by now, so a worker that did not start has to be recorded
  // as a failed check too.
  if (!started) {
    (void)record_checks_failed(*state, started.error(), agent_id);
    return Error{started.error()};
  }
  return new_prefixed_id("checks");
}

}  // namespace quarrow::core
