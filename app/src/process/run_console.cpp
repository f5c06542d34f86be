/*
 * Starts a workspace's run command as a child process, streams its output as events and records
 * its outcome in a registry keyed by workspace. A start ends the run it replaces, spawns the
 * child, registers its entry, then launches two output readers and a watcher that polls for the
 * exit. A natural exit and a stop both end in finish_runtime_log_session, where the run's shared
 * atomic flag lets one of them write the result and send the closing events. The registry lock is
 * released before events go out or a child is waited for; a second lock guards the process handle.
 */
#include "process/run_console.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <thread>

#include "platform/stoppable.hpp"
#include "process/remote_environment.hpp"
#include "process/utf8_text.hpp"
#include "records/record_helpers.hpp"
#include "records/record_kit.hpp"

namespace quarrow::process {

// Codec<RuntimeLogStatus>::from compares its input with these words, so a word changed here
// changes what is read as well as what is written. The codec's shape and its error text list the
// words by hand and have to change along with them.
std::string_view serialize_runtime_log_status(RuntimeLogStatus status) {
  switch (status) {
    case RuntimeLogStatus::Idle:
      return "idle";
    case RuntimeLogStatus::Starting:
      return "starting";
    case RuntimeLogStatus::Running:
      return "running";
    case RuntimeLogStatus::Stopping:
      return "stopping";
    case RuntimeLogStatus::Stopped:
      return "stopped";
    case RuntimeLogStatus::Failed:
      return "failed";
  }
  // Reached only by a value outside the enum, since each enumerator returns above.
  return "idle";
}

std::string serialize_runtime_log_session(const RuntimeLogSession& session) {
  return records::to_json_compact(session);
}

std::uint64_t now_unix_ms() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  // A system clock set before 1970 gives a negative count, which the cast alone would turn into a
  // huge unsigned time; it becomes 0 instead.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// A throwing sink costs this one event and no more: finish_runtime_log_session still goes on to
// the status and exit events after its marker line.
void emit_runtime_log_line(EventSink& sink, const std::string& workspace_id, const std::string& terminal_id,
                           const std::string& data) {
  if (data.empty()) return;
  try {
    sink.emit(kRuntimeLogLineEvent.name,
              records::to_json_compact(RuntimeLogLineEvent{workspace_id, terminal_id, data}));
  } catch (...) {
  }
}

void emit_runtime_log_status(EventSink& sink, const RuntimeLogSession& session) {
  try {
    // The record is serialized inside the try as well, so a failure to build the JSON is dropped
    // like a failure to send it.
    sink.emit(kRuntimeLogStatusEvent.name, serialize_runtime_log_session(session));
  } catch (...) {
  }
}

namespace {

std::string exited_text(std::int32_t code) {
  return "Process exited with code " + std::to_string(code) + ".";
}

// The answer of finish_runtime_log_session when it cannot lock the registry or finds no entry: the
// status keeps its default, Idle, and the optional fields stay empty.
RuntimeLogSession missing_record(const std::string& workspace_id) {
  RuntimeLogSession s;
  s.workspaceId = workspace_id;
  s.terminalId = kRuntimeConsoleTerminalId;
  return s;
}

// Output still in the pipes goes out before the marker, but a pipe held open
// by something outside the run does not hold the end back longer than this.
constexpr auto kOutputDrain = std::chrono::milliseconds(2000);

void start_output_reader(OwnedThreads& workers, const std::shared_ptr<OpenStreams>& output,
                         const EventSinkPtr& sink, const std::string& workspace_id, UniqueFd fd) {
  // Each stream has a decoder of its own, shared by its two callbacks, so a character cut between
  // two reads of stdout is never completed with bytes from stderr. The closing callback sends what
  // the decoder still holds.
  auto decoder = std::make_shared<Utf8StreamDecoder>();
  start_stream_reader(
      workers, output, std::move(fd),
      [sink, workspace_id, decoder](std::string_view piece) {
        emit_runtime_log_line(*sink, workspace_id, kRuntimeConsoleTerminalId, decoder->feed(piece));
      },
      [sink, workspace_id, decoder] {
        emit_runtime_log_line(*sink, workspace_id, kRuntimeConsoleTerminalId, decoder->finish());
      });
}

// Holds the registry weakly: the registry owns the watcher through its entry.
void status_watcher(std::stop_token stop, EventSinkPtr sink, std::weak_ptr<RunConsoleRegistry> weak_registry,
                    std::string workspace_id, SharedProcess process, SharedFlag stop_requested,
                    SharedFlag finished, std::shared_ptr<OpenStreams> output) {
  for (;;) {
    if (finished->load()) return;  // stopped or replaced: someone else ended the run
    // Stands unless the poll below replaces it: a lock that fails or an empty handle therefore
    // ends the run as Failed instead of being polled forever.
    Expected<std::optional<int>> polled = Error{kPoisonedLock};
    // The process lock is held for this one poll and not through the sleep, so a stop or a
    // replacing start can take it between polls.
    if (auto guard = process->lock(); guard.ok() && **guard) {
      ProcessHandle& child = ***guard;
      // The run ends with its command: what the command left running goes
      // with it, found while the unreaped leader still holds its group's id.
      if (child.wait_exit_until(std::chrono::steady_clock::now())) child.kill_tree();
      polled = child.try_wait();
    }
    auto registry = weak_registry.lock();
    if (!registry) return;  // the program is ending
    if (!polled.ok()) {
      finish_runtime_log_session(*sink, *registry, workspace_id, finished, RuntimeLogStatus::Failed, 1,
                                 "Failed to poll runtime process: " + polled.error(), false);
      return;
    }
    // An empty optional means the command is still running.
    if (*polled) {
      const int code = **polled;
      output->wait_until(std::chrono::steady_clock::now() + kOutputDrain);
      // A non-zero code is a failure only when nobody asked for the end. Code 2 on its own gives
      // Failed with "Process exited with code 2."; the same code after a stop request gives
      // Stopped with no error.
      const bool stopped = stop_requested->load() || code == 0;
      finish_runtime_log_session(*sink, *registry, workspace_id, finished,
                                 stopped ? RuntimeLogStatus::Stopped : RuntimeLogStatus::Failed, code,
                                 stopped ? std::nullopt : std::optional<std::string>(exited_text(code)),
                                 true);
      return;
    }
    // Given up before the sleep: a watcher holding the registry through it would keep it alive,
    // and might become the last owner of the entry that owns this very thread.
    registry.reset();
    if (!sleep_or_stop(std::chrono::milliseconds(150), stop)) return;
  }
}

}  // namespace

RuntimeLogSession finish_runtime_log_session(EventSink& sink, RunConsoleRegistry& registry,
                                             const std::string& workspace_id, const SharedFlag& finished,
                                             RuntimeLogStatus status, std::int32_t exit_code,
                                             std::optional<std::string> error, bool append_marker) {
  // The exchange is atomic, so when the watcher and a stop arrive together exactly one of them
  // reads false and goes on to write the result.
  const bool already = finished->exchange(true);
  RuntimeLogSession copy = missing_record(workspace_id);
  bool owner = false;
  {
    auto guard = registry.lock();
    if (!guard.ok()) return copy;
    auto it = (*guard)->find(workspace_id);
    if (it == (*guard)->end()) return copy;
    RunConsoleSession& entry = *it->second;
    // Compares the pointers, not the values: each start makes a new flag, so a late caller from a
    // replaced run does not match the new run's entry.
    owner = entry.finished == finished;
    if (!already && owner) {
      // An empty process is how runtime_log_stop and a later start recognise a run that has
      // already ended.
      entry.process.reset();
      entry.session.status = status;
      entry.session.stoppedAtMs = now_unix_ms();
      entry.session.exitCode = exit_code;
      entry.session.error = std::move(error);
    }
    // Copied even when nothing was changed, so a caller that came second returns the result the
    // first one recorded.
    copy = entry.session;
  }
  if (already || !owner) return copy;
  // The marker travels as an ordinary output line, ahead of both closing events; exit code 3 sends
  // "[quarrow Run] __EXIT__:3" and a newline.
  if (append_marker) {
    emit_runtime_log_line(sink, workspace_id, copy.terminalId,
                          "[quarrow Run] __EXIT__:" + std::to_string(exit_code) + "\n");
  }
  emit_runtime_log_status(sink, copy);
  try {
    sink.emit(kRuntimeLogExitEvent.name, serialize_runtime_log_session(copy));
  } catch (...) {
  }
  return copy;
}

Expected<std::vector<RuntimeLaunchProfile>> runtime_log_detect_profiles(const WorkspaceTargetSources& sources,
                                                                        const std::string& workspace_id) {
  auto target = resolve_workspace_target(sources, workspace_id, std::nullopt);
  if (!target.ok()) return Error{target.error()};
  return detect_launch_profiles(*target);
}

Expected<LaunchSpec> runtime_command(const WorkspaceTarget& target, const std::string& text) {
  if (const auto* local = std::get_if<LocalTarget>(&target)) {
    const char* shell = std::getenv("SHELL");
    LaunchSpec spec;
    // SHELL may be unset or set to nothing; both fall back to /bin/sh.
    spec.program = shell && *shell ? shell : "/bin/sh";
    // The text is a single argument, so the shell itself parses its quotes, pipes and variables.
    spec.args = {"-lc", text};
    spec.cwd = local->root;
    apply_child_environment(spec);
    return spec;
  }
  const auto& remote = std::get<RemoteTarget>(target);
  auto environment = remote_environment(remote.connection);
  if (!environment.ok()) return Error{environment.error()};
  // The path is quoted so that spaces or shell characters in it stay part of one word, and &&
  // keeps the command from running in the wrong folder when the cd fails.
  const std::string script = remote_shell_selector(remote.connection.remote_shell) + "; cd " +
                             sh_single_quote(remote.remote_path) + " && " + exec_remote_shell_command(text);
  return build_interactive_ssh_command(remote.connection, RemoteScript::in(*environment, script));
}

Expected<RuntimeLogSession> runtime_log_start(const EventSinkPtr& sink,
                                              const std::shared_ptr<RunConsoleRegistry>& registry,
                                              const WorkspaceTargetSources& sources,
                                              const std::string& workspace_id,
                                              const std::optional<std::string>& profile_id,
                                              const std::optional<std::string>& command_override) {
  auto target = resolve_workspace_target(sources, workspace_id, std::nullopt);
  if (!target.ok()) return Error{target.error()};
  auto profiles = detect_launch_profiles(*target);
  if (!profiles.ok()) return Error{profiles.error()};
  std::optional<std::string> override_text;
  // An override of blanks alone counts as none: "  make run " runs "make run", while "   " falls
  // through to the profile.
  if (command_override) {
    std::string t = records::trim_unicode_whitespace(*command_override);
    if (!t.empty()) override_text = std::move(t);
  }
  // Points into `profiles`, which has to outlive it. An unknown or absent id falls back to the
  // first profile; an override can run with no profile at all.
  const RuntimeLaunchProfile* chosen = nullptr;
  for (const auto& p : *profiles) {
    if (profile_id && p.id == *profile_id) chosen = &p;
  }
  if (!chosen && !profiles->empty()) chosen = &profiles->front();
  if (!override_text && !chosen) return Error{"No runnable runtime profile detected for this workspace."};
  const std::string command_text = override_text ? *override_text : chosen->defaultCommand;

  // Replace a previous run: it is marked ended first, so its watcher never
  // touches the new entry, then its group is killed and waited for.
  std::shared_ptr<RunConsoleSession> old;
  {
    auto guard = registry->lock();
    if (!guard.ok()) return Error{guard.error()};
    if (auto it = (*guard)->find(workspace_id); it != (*guard)->end()) {
      old = it->second;
      (*guard)->erase(it);
    }
  }
  if (old) {
    // With both flags set, the old watcher returns at its next look, and a finish that comes after
    // this sends no marker or closing events for the old run.
    old->stop_requested->store(true);
    old->finished->store(true);
    if (old->process) {
      auto guard = old->process->lock();
      if (!guard.ok()) return Error{guard.error()};
      if (**guard) {
        (**guard)->kill_tree();
        (void)(**guard)->wait();
      }
    }
  }

  // The old run is already ended and out of the registry here, so a command that cannot be built
  // or spawned does not bring it back.
  auto spec = runtime_command(*target, command_text);
  if (!spec.ok()) return Error{spec.error()};
  // The console offers no input, so a command that reads stdin gets end of file at once instead of
  // waiting.
  spec->stdin_mode = Stdio::Null;
  spec->stdout_mode = Stdio::Pipe;
  spec->stderr_mode = Stdio::Pipe;
  auto started = spawn_child(*spec);
  if (!started.ok()) return Error{"Failed to start runtime command: " + started.error()};

  auto entry = std::make_shared<RunConsoleSession>();
  entry->stop_requested = std::make_shared<std::atomic<bool>>(false);
  entry->finished = std::make_shared<std::atomic<bool>>(false);
  entry->process = std::make_shared<PoisonMutex<ProcessHandlePtr>>(started->process);
  // The count matches the two readers started below, one for stdout and one for stderr; the wait
  // before the marker depends on it.
  entry->output = std::make_shared<OpenStreams>(2);
  RuntimeLogSession& record = entry->session;
  record.workspaceId = workspace_id;
  record.terminalId = kRuntimeConsoleTerminalId;
  record.status = RuntimeLogStatus::Running;
  record.commandPreview = command_text;
  // The profile is recorded even when an override supplied the command, so commandPreview can
  // differ from that profile's default command.
  if (chosen) {
    record.profileId = chosen->id;
    record.detectedStack = chosen->detectedStack;
  }
  record.startedAtMs = now_unix_ms();
  // Taken before the entry is shared; after that, the record may be read or changed only under the
  // registry lock.
  const RuntimeLogSession copy = record;
  std::shared_ptr<RunConsoleSession> displaced;  // goes once the lock is released: it joins its threads
  {
    // The entry goes in before the watcher starts, because a finish that finds no entry records
    // and sends nothing.
    auto guard = registry->lock();
    if (!guard.ok()) return Error{guard.error()};
    displaced = std::exchange((**guard)[workspace_id], entry);
  }
  start_output_reader(entry->workers, entry->output, sink, workspace_id, std::move(started->stdout_fd));
  start_output_reader(entry->workers, entry->output, sink, workspace_id, std::move(started->stderr_fd));
  // Sent before the watcher starts, so even for a command that exits at once the watcher's closing
  // status comes after Running.
  emit_runtime_log_status(*sink, copy);
  entry->workers.start(status_watcher, sink, std::weak_ptr<RunConsoleRegistry>(registry), workspace_id,
                       entry->process, entry->stop_requested, entry->finished, entry->output);
  return copy;
}

Expected<RuntimeLogSession> runtime_log_stop(const EventSinkPtr& sink,
                                             const std::shared_ptr<RunConsoleRegistry>& registry,
                                             const std::string& workspace_id) {
  // Shared copies taken under the registry lock keep the handle, flag and streams usable after it
  // is released, even if the watcher empties the entry's process meanwhile.
  SharedProcess process;
  SharedFlag finished;
  std::shared_ptr<OpenStreams> output;
  RuntimeLogSession copy;
  {
    auto guard = registry->lock();
    if (!guard.ok()) return Error{guard.error()};
    auto it = (*guard)->find(workspace_id);
    if (it == (*guard)->end()) return Error{"Runtime session not found."};
    RunConsoleSession& entry = *it->second;
    // Set before the kill, so that a watcher which sees the killed child first still records
    // Stopped and not Failed.
    entry.stop_requested->store(true);
    // The run has already ended: its record is returned as it stands and no event is sent.
    if (!entry.process) return entry.session;
    entry.session.status = RuntimeLogStatus::Stopping;
    copy = entry.session;
    process = entry.process;
    finished = entry.finished;
    output = entry.output;
  }
  emit_runtime_log_status(*sink, copy);
  // Reported when the handle is empty or the wait fails, so there is no real exit code to give.
  int code = 130;
  {
    auto guard = process->lock();
    if (!guard.ok()) return Error{guard.error()};
    if (**guard) {
      (**guard)->kill_tree();
      auto waited = (**guard)->wait();
      code = waited.ok() ? *waited : 130;
    }
  }
  // As at a natural end: the run's last output comes before the marker.
  output->wait_until(std::chrono::steady_clock::now() + kOutputDrain);
  // If the watcher got there first, this changes nothing and returns the record with the watcher's
  // exit code.
  return finish_runtime_log_session(*sink, *registry, workspace_id, finished, RuntimeLogStatus::Stopped, code,
                                    std::nullopt, true);
}

Expected<std::optional<RuntimeLogSession>> runtime_log_get_session(RunConsoleRegistry& registry,
                                                                   const std::string& workspace_id) {
  auto guard = registry.lock();
  if (!guard.ok()) return Error{guard.error()};
  auto it = (*guard)->find(workspace_id);
  // A workspace with no entry is a normal answer here, not an error as it is for a stop.
  if (it == (*guard)->end()) return std::optional<RuntimeLogSession>{};
  return std::optional<RuntimeLogSession>(it->second->session);
}

// Rewrites the record alone: it sends no event and leaves the process and the finished flag
// untouched, so a run still going is watched as before and its real end overwrites these fields.
// Code 0 gives Stopped and clears the error; any other code gives Failed with a text.
Expected<RuntimeLogSession> runtime_log_mark_exit(RunConsoleRegistry& registry,
                                                  const std::string& workspace_id, std::int32_t exit_code) {
  auto guard = registry.lock();
  if (!guard.ok()) return Error{guard.error()};
  auto it = (*guard)->find(workspace_id);
  if (it == (*guard)->end()) return Error{"Runtime session not found."};
  RuntimeLogSession& s = it->second->session;
  s.exitCode = exit_code;
  s.status = exit_code == 0 ? RuntimeLogStatus::Stopped : RuntimeLogStatus::Failed;
  s.error = exit_code == 0 ? std::nullopt : std::optional<std::string>(exited_text(exit_code));
  s.stoppedAtMs = now_unix_ms();
  return s;
}

}  // namespace quarrow::process
